#include "platform/hid/HidDescriptor.h"

#include <array>
#include <map>

namespace platform {

namespace {

// Longest report the 16-bit lengths can describe once the report ID byte is added.
constexpr quint64 kMaxReportBits = quint64(0xFFFF - 1) * 8;

enum ReportType { Input = 0, Output = 1, Feature = 2 };

struct Globals {
    quint32 usagePage = 0;
    quint32 reportSize = 0;
    quint32 reportCount = 0;
    quint32 reportId = 0;
    qint64 logicalMinimum = 0;
    qint64 logicalMaximum = 0;
};

// A usage, or a range of them, as a local item names it: page in the high half.
struct UsageSpan {
    quint32 first = 0;
    quint64 count = 1;
    bool extended = false; // a four-byte usage: its page is its own
};

struct Locals {
    bool hasUsage = false;
    quint32 usage = 0;
    bool usageExtended = false; // a four-byte usage carries its own page in the high half
    bool hasUsageMinimum = false;
    quint32 usageMinimum = 0;
    bool usageMinimumExtended = false;
    // Every usage of the coming main item, in order; overflowed once there were too many to keep.
    std::vector<UsageSpan> usages;
    bool usagesOverflowed = false;
    // A Usage Minimum waiting for its Usage Maximum.
    bool rangeOpen = false;
    quint32 rangeMinimum = 0;
};

constexpr quint32 kPageGenericDesktop = 0x01;
constexpr quint32 kPageDigitizer = 0x0D;
constexpr quint32 kUsageTouchScreen = 0x04;
constexpr quint32 kUsageX = (kPageGenericDesktop << 16) | 0x30;
constexpr quint32 kUsageY = (kPageGenericDesktop << 16) | 0x31;
constexpr quint32 kUsageTipSwitch = (kPageDigitizer << 16) | 0x42;

// Short usages take the usage page in force at their main item when the page changed after them, as
// the kernel reads them (some devices name a usage before its page); usages named after the last
// page change keep theirs.
void completeUsagePages(std::vector<UsageSpan> &usages, quint32 page)
{
    for (auto it = usages.rbegin(); it != usages.rend(); ++it) {
        if (it->extended)
            continue;
        if ((it->first >> 16) == (page & 0xFFFF))
            break;
        it->first = ((page & 0xFFFF) << 16) | (it->first & 0xFFFF);
    }
}

// The index of the first field of a main item that carries usage, or -1.
qint64 firstFieldOf(const std::vector<UsageSpan> &usages, quint32 usage)
{
    quint64 index = 0;
    for (const UsageSpan &span : usages) {
        if (usage >= span.first && quint64(usage) - span.first < span.count)
            return qint64(index + (usage - span.first));
        index += span.count;
    }
    return -1;
}

// An item's data as a signed number of its own size.
qint64 signedValue(quint32 value, std::size_t dataSize)
{
    switch (dataSize) {
    case 1:
        return qint8(value);
    case 2:
        return qint16(value);
    case 4:
        return qint32(value);
    default:
        return 0;
    }
}

// Keeps a Usage, or the range a Usage Minimum and Maximum make, for the coming main item.
void addUsage(Locals &locals, int tag, quint32 value, bool extended, quint32 page)
{
    const quint32 full = extended ? value : ((page & 0xFFFF) << 16) | (value & 0xFFFF);
    UsageSpan span;
    switch (tag) {
    case 0x0: // Usage
        span = UsageSpan{full, 1, extended};
        break;
    case 0x1: // Usage Minimum
        locals.rangeOpen = true;
        locals.rangeMinimum = full;
        return;
    case 0x2: // Usage Maximum
        if (!locals.rangeOpen || full < locals.rangeMinimum)
            return;
        locals.rangeOpen = false;
        span = UsageSpan{locals.rangeMinimum, quint64(full) - locals.rangeMinimum + 1, extended};
        // A range wider than one page cannot be completed with one page: keep its own.
        if ((full >> 16) != (locals.rangeMinimum >> 16) || span.count > 0xFFFF)
            span.extended = true;
        break;
    default:
        return;
    }
    if (int(locals.usages.size()) >= kMaxUsagesPerItem) {
        locals.usagesOverflowed = true;
        return;
    }
    locals.usages.push_back(span);
}

// The first contact's fields as they are found, per report ID.
struct TouchFinder {
    struct Found {
        std::optional<HidInputField> x, y, tip;
        bool xUnusable = false, yUnusable = false, tipUnusable = false;
    };
    std::map<quint32, Found> reports;
    std::optional<quint32> firstXReport;
    bool numbered = false; // the descriptor gives report IDs: every report starts with one
};

struct Collection {
    HidCaps caps;
    // Bits per (report type, report ID) within this collection.
    std::map<quint32, quint64> reportBits;
};

quint16 lengthOf(const Collection &c, ReportType type)
{
    quint64 longest = 0;
    bool any = false;
    for (const auto &entry : c.reportBits) {
        if ((entry.first >> 8) != quint32(type))
            continue;
        any = true;
        if (entry.second > longest)
            longest = entry.second;
    }
    return any ? quint16((longest + 7) / 8 + 1) : quint16(0);
}

// Bits an input report has taken so far, device-wide; kept below this so that sums cannot wrap.
constexpr quint64 kMaxOffsetBits = quint64(1) << 40;

// Records where the touch fields of one input main item lie.
void findTouchFields(TouchFinder &finder, const Locals &locals, const Globals &globals, quint64 offset)
{
    if (locals.usagesOverflowed || globals.reportCount == 0)
        return;
    TouchFinder::Found &found = finder.reports[globals.reportId];
    const auto take = [&](quint32 usage, std::optional<HidInputField> &field, bool &unusable) {
        if (field || unusable)
            return;
        const qint64 index = firstFieldOf(locals.usages, usage);
        if (index < 0 || quint64(index) >= globals.reportCount)
            return;
        const quint64 bitOffset = offset + quint64(index) * globals.reportSize;
        // The first such field is the contact's: one that cannot be read leaves the contact unknown
        // rather than taking a later one.
        if (globals.reportSize < 1 || globals.reportSize > 32 || bitOffset + globals.reportSize > kMaxReportBits
            || globals.logicalMaximum <= globals.logicalMinimum) {
            unusable = true;
            return;
        }
        field = HidInputField{quint32(bitOffset), globals.reportSize, globals.logicalMinimum, globals.logicalMaximum};
        if (usage == kUsageX && !finder.firstXReport)
            finder.firstXReport = globals.reportId;
    };
    take(kUsageX, found.x, found.xUnusable);
    take(kUsageY, found.y, found.yUnusable);
    take(kUsageTipSwitch, found.tip, found.tipUnusable);
    if (found.xUnusable && !finder.firstXReport)
        finder.firstXReport = globals.reportId;
}

// One walk over the descriptor: the collections, and where the touch finder asks, the touch fields.
std::optional<std::vector<HidCaps>> parse(const quint8 *data, std::size_t size, TouchFinder *finder)
{
    if (!data && size > 0)
        return std::nullopt;

    std::vector<Collection> collections;
    Globals globals;
    std::vector<Globals> globalStack;
    Locals locals;
    int depth = 0;
    bool inApplication = false; // inside a top-level application collection
    bool inTouchScreen = false; // inside a top-level touch screen collection
    std::array<quint64, 256> inputBits{}; // per report ID, across collections, as the kernel counts

    std::size_t pos = 0;
    while (pos < size) {
        const quint8 prefix = data[pos];
        if (prefix == 0xFE) {
            // Long item: size byte, tag byte, then data. No long items are defined; skip them.
            if (size - pos < 3)
                return std::nullopt;
            const std::size_t length = data[pos + 1];
            if (size - pos - 3 < length)
                return std::nullopt;
            pos += 3 + length;
            continue;
        }
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (size - pos - 1 < dataSize)
            return std::nullopt;
        quint32 value = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            value |= quint32(data[pos + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        switch (type) {
        case 0: // main
            switch (tag) {
            case 0xA: // Collection
                if (depth >= kMaxCollectionDepth)
                    return std::nullopt;
                if (depth == 0 && (value & 0xFF) == 1) {
                    if (int(collections.size()) >= kMaxTopLevelCollections)
                        return std::nullopt;
                    Collection c;
                    quint32 usage = 0;
                    bool extended = false;
                    if (locals.hasUsage) {
                        usage = locals.usage;
                        extended = locals.usageExtended;
                    } else if (locals.hasUsageMinimum) {
                        usage = locals.usageMinimum;
                        extended = locals.usageMinimumExtended;
                    }
                    c.caps.usagePage = quint16(extended ? usage >> 16 : globals.usagePage);
                    c.caps.usage = quint16(usage & 0xFFFF);
                    inTouchScreen = c.caps.usagePage == kPageDigitizer && c.caps.usage == kUsageTouchScreen;
                    collections.push_back(std::move(c));
                    inApplication = true;
                }
                ++depth;
                break;
            case 0xC: // End Collection
                if (depth == 0)
                    return std::nullopt;
                if (--depth == 0) {
                    inApplication = false;
                    inTouchScreen = false;
                }
                break;
            case 0x8: // Input
            case 0x9: // Output
            case 0xB: // Feature
                if (inApplication) {
                    const ReportType reportType = tag == 0x8 ? Input : tag == 0x9 ? Output : Feature;
                    const quint64 bits = quint64(globals.reportSize) * quint64(globals.reportCount);
                    quint64 &total = collections.back().reportBits[(quint32(reportType) << 8) | globals.reportId];
                    if (bits > kMaxReportBits || total + bits > kMaxReportBits)
                        return std::nullopt;
                    total += bits;
                }
                if (tag == 0x8 && finder) {
                    quint64 &offset = inputBits[globals.reportId & 0xFF];
                    // Bit 0 set: a constant (padding); bit 1 clear: an array of usages, not values.
                    if (inTouchScreen && (value & 3) == 2) {
                        completeUsagePages(locals.usages, globals.usagePage);
                        findTouchFields(*finder, locals, globals, offset);
                    }
                    const quint64 bits = quint64(globals.reportSize) * quint64(globals.reportCount);
                    offset = bits >= kMaxOffsetBits - offset ? kMaxOffsetBits : offset + bits;
                }
                break;
            default: // reserved main items carry no report data
                break;
            }
            locals = Locals();
            break;
        case 1: // global
            switch (tag) {
            case 0x0:
                globals.usagePage = value & 0xFFFF;
                break;
            case 0x7:
                globals.reportSize = value;
                break;
            case 0x8:
                if (value == 0 || value > 255)
                    return std::nullopt;
                globals.reportId = value;
                if (finder)
                    finder->numbered = true;
                break;
            case 0x9:
                globals.reportCount = value;
                break;
            case 0xA: // Push
                if (int(globalStack.size()) >= kMaxGlobalStackDepth)
                    return std::nullopt;
                globalStack.push_back(globals);
                break;
            case 0xB: // Pop
                if (globalStack.empty())
                    return std::nullopt;
                globals = globalStack.back();
                globalStack.pop_back();
                break;
            case 0x1: // Logical Minimum: signed in its item's size
                globals.logicalMinimum = signedValue(value, dataSize);
                break;
            case 0x2: // Logical Maximum: signed only beside a negative minimum, as the kernel reads it
                globals.logicalMaximum = globals.logicalMinimum < 0 ? signedValue(value, dataSize) : qint64(value);
                break;
            default: // physical ranges, units: no bearing on the fields' places
                break;
            }
            break;
        case 2: // local
            if (tag == 0x0 && !locals.hasUsage) {
                locals.hasUsage = true;
                locals.usage = value;
                locals.usageExtended = dataSize == 4;
            } else if (tag == 0x1 && !locals.hasUsageMinimum) {
                locals.hasUsageMinimum = true;
                locals.usageMinimum = value;
                locals.usageMinimumExtended = dataSize == 4;
            }
            if (finder)
                addUsage(locals, tag, value, dataSize == 4, globals.usagePage);
            break;
        default: // reserved item type
            return std::nullopt;
        }
    }
    if (depth != 0)
        return std::nullopt;

    std::vector<HidCaps> result;
    result.reserve(collections.size());
    for (const Collection &c : collections) {
        HidCaps caps = c.caps;
        caps.inputReportByteLength = lengthOf(c, Input);
        caps.outputReportByteLength = lengthOf(c, Output);
        caps.featureReportByteLength = lengthOf(c, Feature);
        // The map is ordered by type, then ID, and so is the list.
        for (const auto &entry : c.reportBits) {
            HidReport report;
            report.type = HidReportType(entry.first >> 8);
            report.id = quint8(entry.first & 0xFF);
            report.payloadLength = quint16((entry.second + 7) / 8);
            caps.reports.push_back(report);
        }
        result.push_back(caps);
    }
    return result;
}

} // namespace

std::optional<std::vector<HidCaps>> parseReportDescriptor(const quint8 *data, std::size_t size)
{
    return parse(data, size, nullptr);
}

std::optional<std::vector<HidCaps>> parseReportDescriptor(const QByteArray &descriptor)
{
    return parseReportDescriptor(reinterpret_cast<const quint8 *>(descriptor.constData()),
                                 static_cast<std::size_t>(descriptor.size()));
}

std::optional<TouchReportLayout> parseTouchLayout(const quint8 *data, std::size_t size)
{
    TouchFinder finder;
    if (!parse(data, size, &finder) || !finder.firstXReport)
        return std::nullopt;
    const quint32 id = *finder.firstXReport;
    // Fields before the first Report ID item of a numbered descriptor belong to no report it sends.
    if (finder.numbered == (id == 0))
        return std::nullopt;
    const TouchFinder::Found &found = finder.reports[id];
    if (!found.x || !found.y || !found.tip)
        return std::nullopt;
    return TouchReportLayout{quint8(id), *found.tip, *found.x, *found.y};
}

std::optional<TouchReportLayout> parseTouchLayout(const QByteArray &descriptor)
{
    return parseTouchLayout(reinterpret_cast<const quint8 *>(descriptor.constData()),
                            static_cast<std::size_t>(descriptor.size()));
}

namespace {

// The field's bits, least significant first, as HID packs them; nothing when the report is too short.
std::optional<quint32> fieldBits(const HidInputField &field, const quint8 *payload, std::size_t size)
{
    const quint64 end = quint64(field.bitOffset) + field.bitSize;
    if (field.bitSize < 1 || field.bitSize > 32 || (end + 7) / 8 > size)
        return std::nullopt;
    quint64 bits = 0;
    const std::size_t first = field.bitOffset / 8;
    const std::size_t last = std::size_t((end - 1) / 8);
    for (std::size_t i = last + 1; i-- > first;)
        bits = (bits << 8) | payload[i];
    bits >>= field.bitOffset % 8;
    return quint32(bits & ((quint64(1) << field.bitSize) - 1));
}

// The field's value, signed when its range is, as a fraction of that range; nothing outside it.
std::optional<double> fraction(const HidInputField &field, quint32 bits)
{
    qint64 value = bits;
    if (field.logicalMinimum < 0 && field.bitSize < 64 && (bits >> (field.bitSize - 1)) & 1)
        value -= qint64(1) << field.bitSize;
    if (value < field.logicalMinimum || value > field.logicalMaximum || field.logicalMaximum <= field.logicalMinimum)
        return std::nullopt;
    return double(value - field.logicalMinimum) / double(field.logicalMaximum - field.logicalMinimum);
}

} // namespace

std::optional<TouchContactReport> decodeTouchReport(const TouchReportLayout &layout, const quint8 *report,
                                                    std::size_t size)
{
    if (!report || size == 0)
        return std::nullopt;
    const quint8 *payload = report;
    if (layout.reportId != 0) {
        if (report[0] != layout.reportId)
            return std::nullopt;
        ++payload;
        --size;
    }
    const std::optional<quint32> tip = fieldBits(layout.tipSwitch, payload, size);
    const std::optional<quint32> x = fieldBits(layout.x, payload, size);
    const std::optional<quint32> y = fieldBits(layout.y, payload, size);
    if (!tip || !x || !y)
        return std::nullopt;
    TouchContactReport result;
    result.touching = *tip != 0;
    const std::optional<double> fx = fraction(layout.x, *x);
    const std::optional<double> fy = fraction(layout.y, *y);
    if (fx && fy)
        result.position = std::make_pair(*fx, *fy);
    return result;
}

} // namespace platform
