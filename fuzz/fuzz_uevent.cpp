// Feeds arbitrary text to the uevent parser: sysfs content is read, not trusted.
#include "platform/hid/LinuxHidBackend.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const quint8 *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const platform::HidUevent uevent = platform::parseHidUevent(text);
    if (!uevent.hasId && (uevent.vendorId != 0 || uevent.productId != 0))
        std::abort();
    return 0;
}
