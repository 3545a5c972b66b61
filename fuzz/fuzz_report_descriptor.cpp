// Feeds arbitrary bytes to the report descriptor parser: what a device hands us is untrusted.
#include "platform/hid/HidDescriptor.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const quint8 *data, std::size_t size)
{
    const auto collections = platform::parseReportDescriptor(data, size);
    if (collections) {
        // Each collection costs at least one Collection item of two bytes.
        if (collections->size() > size / 2 || collections->size() > std::size_t(platform::kMaxTopLevelCollections))
            std::abort();
    }
    return 0;
}
