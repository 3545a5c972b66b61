/*
 * Opens each listed HID interface for queries alone, compares its IDs and usage with the frame's,
 * and counts those that match.
 */
#include "platform/screens/FramesAlike.h"

namespace platform {

int presentFramesAlike(HidBackend &hid, const FrameDevice &frame)
{
    int count = 0;
    bool framePresent = false;
    for (const QString &path : hid.interfacePaths()) {
        const HidHandle handle = hid.open(path, HidAccess::Query);
        if (handle == InvalidHidHandle)
            continue;
        HidAttributes attributes;
        HidCaps caps;
        // The capabilities are read only after both IDs match.
        const bool alike = hid.attributes(handle, attributes) && attributes.vendorId == frame.vendorId
                           && attributes.productId == frame.productId && hid.caps(handle, caps)
                           && caps.usagePage == 0xFF00 && caps.usage == 0;
        hid.close(handle);
        if (alike) {
            ++count;
            // Told by path: two matches, neither at the frame's path, give 2 + 1 = 3.
            framePresent = framePresent || path == frame.path;
        }
    }
    // The frame itself, even when it has just gone from the list.
    return framePresent ? count : count + 1;
}

} // namespace platform
