// Feeds arbitrary bytes to the report descriptor parser: what a device hands us is untrusted. The
// touch contact's layout comes from the same bytes, and reports decoded with it are untrusted too.
#include "platform/hid/HidDescriptor.h"

#include <cstdlib>

namespace {

void checkDecoded(const platform::TouchReportLayout &layout, const quint8 *report, std::size_t size)
{
    const auto contact = platform::decodeTouchReport(layout, report, size);
    if (contact && contact->position) {
        const auto [x, y] = *contact->position;
        if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8 *data, std::size_t size)
{
    const auto collections = platform::parseReportDescriptor(data, size);
    if (collections) {
        // Each collection costs at least one Collection item of two bytes.
        if (collections->size() > size / 2 || collections->size() > std::size_t(platform::kMaxTopLevelCollections))
            std::abort();
    }
    const auto layout = platform::parseTouchLayout(data, size);
    if (layout) {
        if (!collections)
            std::abort();
        for (const platform::HidInputField *f : {&layout->tipSwitch, &layout->x, &layout->y}) {
            if (f->bitSize < 1 || f->bitSize > 32 || f->logicalMaximum <= f->logicalMinimum)
                std::abort();
        }
        // The input itself, and its second half, as reports of that layout.
        checkDecoded(*layout, data, size);
        checkDecoded(*layout, data + size / 2, size - size / 2);
    }
    return 0;
}
