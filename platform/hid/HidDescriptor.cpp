#include "platform/hid/HidDescriptor.h"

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
};

struct Locals {
    bool hasUsage = false;
    quint32 usage = 0;
    bool usageExtended = false; // a four-byte usage carries its own page in the high half
    bool hasUsageMinimum = false;
    quint32 usageMinimum = 0;
    bool usageMinimumExtended = false;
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

} // namespace

std::optional<std::vector<HidCaps>> parseReportDescriptor(const quint8 *data, std::size_t size)
{
    if (!data && size > 0)
        return std::nullopt;

    std::vector<Collection> collections;
    Globals globals;
    std::vector<Globals> globalStack;
    Locals locals;
    int depth = 0;
    bool inApplication = false; // inside a top-level application collection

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
                    collections.push_back(std::move(c));
                    inApplication = true;
                }
                ++depth;
                break;
            case 0xC: // End Collection
                if (depth == 0)
                    return std::nullopt;
                if (--depth == 0)
                    inApplication = false;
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
            default: // logical and physical ranges, units: no bearing on the lengths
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

std::optional<std::vector<HidCaps>> parseReportDescriptor(const QByteArray &descriptor)
{
    return parseReportDescriptor(reinterpret_cast<const quint8 *>(descriptor.constData()),
                                 static_cast<std::size_t>(descriptor.size()));
}

} // namespace platform
