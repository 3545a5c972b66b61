#include "cli/TouchCli.h"

#include "calibration/FitDecision.h"
#include "controller/HID.h"
#include "controller/Packets.h"
#include "controller/TouchController.h"
#include "platform/Platform.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

namespace {

const char kCommands[] =
    "\n"
    "Commands:\n"
    "  list [--json]          every HID interface of vendor 3c5a: node, bus, IDs, usage, report lengths,\n"
    "                         strings, each controller's serial and USB path, whether a command would\n"
    "                         use it and whether this user may write to it\n"
    "  clear                  remove the controller's calibration\n"
    "  mode single|multi      switch the controller to single-touch or multi-touch\n"
    "  write A B C D E F      write the calibration X = A*x + B*y + C, Y = D*x + E*y + F (device units,\n"
    "                         0 to 4096 across the screen), as the window logs each calibration it\n"
    "                         writes; refused as the calibration refuses it\n"
    "\n"
    "With several frames connected, each command but list needs --device (a hidraw node, a USB path or a\n"
    "serial, as list shows them) and, without it, lists the frames and does nothing.\n"
    "\n"
    "Exit codes: 0 done, 1 the frame cannot be reached, a write failed or the output could not be written,\n"
    "2 a usage error or a refused map.\n"
    "Nothing asks for confirmation. The window may stay open, but two programs that send commands at\n"
    "the same time interleave them.\n";

// Borrows both streams, so it must not outlive them.
struct Output {
    QTextStream &out;
    QTextStream &err;
    // Flushed line by line, so that it keeps its place among the diagnostics, which go to stderr
    // unbuffered.
    void say(const QString &line) { out << line << '\n' << Qt::flush; }
    void complain(const QString &line) { err << line << '\n' << Qt::flush; }
    // Returns the exit code, so that a caller can report the problem and leave in one return
    // statement.
    int usage(const QString &problem)
    {
        complain(QStringLiteral("velmira-touch: %1").arg(problem));
        complain(QStringLiteral("Try 'velmira-touch --help'."));
        return ExitUsage;
    }
};

using controller::hex4;

// The numbers are Linux's input bus types. A bus outside the table is shown by its number in hex,
// so two unlisted buses remain distinguishable.
QString busName(quint32 bus)
{
    switch (bus) {
    case 0: return QStringLiteral("unknown");
    case 0x01: return QStringLiteral("pci");
    case 0x03: return QStringLiteral("usb");
    case 0x05: return QStringLiteral("bluetooth");
    case 0x06: return QStringLiteral("virtual");
    case 0x18: return QStringLiteral("i2c");
    default: return QStringLiteral("0x") + hex4(int(bus));
    }
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a report type is added. The results are ASCII literals, which is what lets callers wrap them in
// QLatin1String.
const char *typeName(platform::HidReportType type)
{
    switch (type) {
    case platform::HidReportType::Input: return "input";
    case platform::HidReportType::Output: return "output";
    case platform::HidReportType::Feature: return "feature";
    }
    return "";
}

struct Listed {
    HidInterfaceInfo info;
    controller::FrameIdentity frame;
    bool controller = false;
    // Set on at most one entry, the one that Survey::used points at.
    bool selected = false;
    bool writable = false;
    QString writeError;
    // Not tried for writing: a collection of its own that the system holds (a mouse, a digitizer).
    bool systems = false;
};

// The vendor's interfaces in enumeration order; whether any controller a command attempts is
// writable; how many of them are, when several frames need a --device.
struct Survey {
    std::vector<Listed> entries;
    bool anyUsable = false;
    int usableFrames = 0;
};

// device: the --device a command was given, empty for none.
Survey survey(platform::HidBackend &backend, const QString &device)
{
    Survey result;
    std::vector<std::size_t> controllers;
    for (HidInterfaceInfo &info : HID::describeDevices(backend)) {
        if (!info.examined || info.attributes.vendorId != controller::VendorId)
            continue;
        Listed entry;
        entry.controller = controller::isController(info);
        // Where each collection is a device, the system holds the pointing ones for itself and refuses
        // every other opener: only a controller is tried. Elsewhere a node carries all collections.
        entry.systems = backend.collectionsAreDevices() && !entry.controller;
        if (!entry.systems) {
            // Writing is tried the way a command opens the node, then closed again at once.
            const platform::HidHandle handle = backend.open(info.path, platform::HidAccess::Write);
            entry.writable = handle != platform::InvalidHidHandle;
            if (entry.writable)
                backend.close(handle);
            else
                entry.writeError = backend.lastErrorText();
        }
        if (entry.controller)
            entry.frame = controller::frameIdentity(backend, info.path);
        entry.info = std::move(info);
        // A command attempts the first controller collections in this order; each writable one is a frame.
        if (entry.controller && int(controllers.size()) < controller::MaxOpenAttempts && entry.writable)
            controllers.push_back(result.entries.size());
        result.entries.push_back(std::move(entry));
    }
    result.anyUsable = !controllers.empty();
    result.usableFrames = int(controllers.size());
    for (const std::size_t at : controllers) {
        Listed &entry = result.entries[at];
        entry.selected = device.isEmpty() ? controllers.size() == 1 : entry.frame.answersTo(device);
    }
    return result;
}

QJsonObject toJson(const Listed &entry, const platform::HidBackend &backend)
{
    const HidInterfaceInfo &info = entry.info;
    QJsonArray reports;
    for (const platform::HidReport &report : info.caps.reports) {
        reports.append(QJsonObject{{QStringLiteral("type"), QLatin1String(typeName(report.type))},
                                   {QStringLiteral("id"), report.id},
                                   {QStringLiteral("length"), report.payloadLength}});
    }
    return QJsonObject{
        {QStringLiteral("path"), info.path},
        {QStringLiteral("node"), backend.nodeOf(info.path)},
        {QStringLiteral("bus"), busName(info.attributes.bus)},
        {QStringLiteral("vendorId"), hex4(info.attributes.vendorId)},
        {QStringLiteral("productId"), hex4(info.attributes.productId)},
        {QStringLiteral("usagePage"), hex4(info.caps.usagePage)},
        {QStringLiteral("usage"), hex4(info.caps.usage)},
        {QStringLiteral("inputReportLength"), info.caps.inputReportByteLength},
        {QStringLiteral("outputReportLength"), info.caps.outputReportByteLength},
        {QStringLiteral("featureReportLength"), info.caps.featureReportByteLength},
        {QStringLiteral("reports"), reports},
        {QStringLiteral("manufacturer"), info.manufacturer},
        {QStringLiteral("product"), info.product},
        {QStringLiteral("controller"), entry.controller},
        {QStringLiteral("serial"), entry.controller ? QJsonValue(entry.frame.serial) : QJsonValue()},
        {QStringLiteral("usbPath"), entry.controller ? QJsonValue(entry.frame.usbPath) : QJsonValue()},
        {QStringLiteral("device"), entry.controller ? QJsonValue(entry.frame.name()) : QJsonValue()},
        {QStringLiteral("selected"), entry.selected},
        {QStringLiteral("writable"), entry.writable},
        {QStringLiteral("writeError"), entry.writable || entry.systems ? QJsonValue() : QJsonValue(entry.writeError)},
        {QStringLiteral("system"), entry.systems},
    };
}

// A string the device reports, as text between double quotes: a terminal must not take its control
// characters as commands, and a quote or a line break in it must not pass for the end of the field.
QString quotedDeviceString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    // Goes by code points, not UTF-16 units, since the category of half a pair says nothing about
    // the character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            if (c == '\n')
                quoted += QLatin1String("\\n");
            else if (c == '\r')
                quoted += QLatin1String("\\r");
            else if (c == '\t')
                quoted += QLatin1String("\\t");
            else if (c < 0x80)
                quoted += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
            else if (c < 0x10000)
                quoted += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
            else
                quoted += QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
            break;
        default:
            // The backslash is escaped too, so that a device string holding a backslash and an n,
            // shown as \\n, differs from one holding a line break, shown as \n.
            if (c == '"' || c == '\\')
                quoted += QLatin1Char('\\');
            quoted += QString::fromUcs4(&c, 1);
        }
    }
    return quoted + QLatin1Char('"');
}

QString toText(const Listed &entry, int usableFrames, const QString &device)
{
    const HidInterfaceInfo &info = entry.info;
    QStringList reports;
    for (const platform::HidReport &report : info.caps.reports)
        reports << QStringLiteral("%1 %2: %3").arg(QLatin1String(typeName(report.type))).arg(report.id).arg(report.payloadLength);
    if (info.caps.outputFieldsHidden)
        reports << QStringLiteral("output: no fields listed");
    QString line = QStringLiteral("%1: %2 %3:%4, usage %5/%6, lengths in %7 out %8 feature %9, reports [%10], %11 %12")
                       .arg(info.path, busName(info.attributes.bus), hex4(info.attributes.vendorId),
                            hex4(info.attributes.productId), hex4(info.caps.usagePage), hex4(info.caps.usage))
                       .arg(info.caps.inputReportByteLength)
                       .arg(info.caps.outputReportByteLength)
                       .arg(info.caps.featureReportByteLength)
                       .arg(reports.join(QLatin1String(", ")), quotedDeviceString(info.manufacturer),
                            quotedDeviceString(info.product));
    // What tells identical frames apart, where the system gives it.
    if (entry.controller && !entry.frame.serial.isEmpty())
        line += QStringLiteral(", serial ") + quotedDeviceString(entry.frame.serial);
    if (entry.controller && !entry.frame.usbPath.isEmpty())
        line += QStringLiteral(", USB path ") + quotedDeviceString(entry.frame.usbPath);
    if (entry.selected)
        line += QStringLiteral(", the controller (used)");
    else if (entry.controller && entry.writable && usableFrames > 1 && device.isEmpty())
        line += QStringLiteral(", a controller (used with --device %1)").arg(controller::shellWord(entry.frame.name()));
    else if (entry.controller)
        line += QStringLiteral(", a controller (not used)");
    if (entry.systems)
        line += QStringLiteral(", the system's");
    else
        line += entry.writable ? QStringLiteral(", writable") : QStringLiteral(", not writable: ") + entry.writeError;
    return line;
}

// Why a listing found nothing to send to. Only a controller that is there but refused points at
// permissions; an empty list points at the cable.
QString whyNoneUsable(const std::vector<Listed> &entries)
{
    if (entries.empty())
        return QStringLiteral("no HID device of vendor 3c5a is present; is the frame plugged in?");
    const bool anyController =
        std::any_of(entries.begin(), entries.end(), [](const Listed &entry) { return entry.controller; });
    if (!anyController)
        return QStringLiteral("no interface of vendor 3c5a is the controller (usage ff00/0000 with output report 6 of "
                              "63 bytes)");
    return QStringLiteral("no controller that this user can write to");
}

int list(platform::Platform &host, bool json, const QString &device, Output &io)
{
    const Survey found = survey(host.hid(), device);
    const std::vector<Listed> &entries = found.entries;
    const bool any = found.anyUsable;
    if (json) {
        QJsonArray array;
        for (const Listed &entry : entries)
            array.append(toJson(entry, host.hid()));
        io.out << QJsonDocument(QJsonObject{{QStringLiteral("interfaces"), array}}).toJson(QJsonDocument::Indented)
               << Qt::flush;
    } else {
        for (const Listed &entry : entries)
            io.say(toText(entry, found.usableFrames, device));
    }
    if (!any) {
        io.complain(QStringLiteral("velmira-touch: ") + whyNoneUsable(entries));
        return ExitUnreachable;
    }
    const bool named = std::any_of(entries.begin(), entries.end(), [](const Listed &entry) { return entry.selected; });
    if (!device.isEmpty() && !named) {
        io.complain(QStringLiteral("velmira-touch: no frame answers to --device %1").arg(controller::shellWord(device)));
        return ExitUnreachable;
    }
    return ExitOk;
}

// Opens the controllers into the cycle's slot and chooses the frame the command is for: the one
// that answers to device, or the only one. ExitOk with wanted set (empty: every frame opened, which is
// one at most), else the exit code of a refusal, already explained. An empty slot is left to the caller.
int chooseFrame(controller::CommandCycle &cycle, const controller::Controllers &slot, const QString &device,
                controller::FrameFilter &wanted, Output &io)
{
    cycle.open();
    if (slot.empty())
        return ExitOk;
    std::vector<controller::FrameIdentity> frames;
    for (const controller::Controller &frame : slot)
        frames.push_back(frame.frame);
    if (device.isEmpty()) {
        if (frames.size() < 2)
            return ExitOk;
        // Guessing could write one frame's calibration into another.
        io.complain(QStringLiteral("velmira-touch: %1 frames are connected; name the one to use with --device:")
                        .arg(frames.size()));
        for (const QString &line : controller::describeFrames(frames))
            io.complain(line);
        return ExitUsage;
    }
    std::vector<controller::FrameIdentity> matching;
    for (const controller::FrameIdentity &frame : frames) {
        if (frame.answersTo(device))
            matching.push_back(frame);
    }
    if (matching.empty()) {
        io.complain(QStringLiteral("velmira-touch: no frame answers to --device %1; the frames connected:")
                        .arg(controller::shellWord(device)));
        for (const QString &line : controller::describeFrames(frames))
            io.complain(line);
        return ExitUnreachable;
    }
    if (matching.size() > 1) {
        io.complain(QStringLiteral("velmira-touch: %1 frames answer to --device %2; name one by its USB path or node:")
                        .arg(matching.size())
                        .arg(controller::shellWord(device)));
        for (const controller::FrameIdentity &frame : matching)
            io.complain(QStringLiteral("  %1").arg(frame.describe()));
        return ExitUsage;
    }
    const QString path = matching.front().path;
    wanted = [path](const controller::FrameIdentity &frame) { return frame.path == path; };
    return ExitOk;
}

// Opens the controllers, chooses the frame for device and writes the command's first packet to it:
// ExitOk when the frame took it, else the exit code of a refusal or of no frame reached, explained.
// The caller ends the cycle on every path.
int beginOnChosenFrame(controller::CommandCycle &cycle, const controller::Controllers &slot,
                       const packets::Packet &first, const QString &device, Output &io)
{
    controller::FrameFilter wanted;
    const int chosen = chooseFrame(cycle, slot, device, wanted, io);
    if (chosen != ExitOk)
        return chosen;
    if (slot.empty() || cycle.start(first, wanted) == 0) {
        io.complain(QStringLiteral("No device found, please check connection!"));
        return ExitUnreachable;
    }
    return ExitOk;
}

// One command cycle: the same opening, settle waits and packets as the window's buttons.
int simpleCommand(platform::Platform &host, const packets::Packet &packet, const QString &done, const QString &device,
                  Output &io)
{
    controller::Controllers slot;
    controller::CommandCycle cycle(host, slot);
    const int begun = beginOnChosenFrame(cycle, slot, packet, device, io);
    cycle.end();
    if (begun != ExitOk)
        return begun;
    io.say(done);
    return ExitOk;
}

int write(platform::Platform &host, const calibration::AffineMap &map, const QString &device, Output &io)
{
    if (!calibration::mapUsable(map)) {
        io.complain(QStringLiteral("velmira-touch: refused: this map cannot be written to the controller (a "
                                   "coefficient does not fit its field, or the map is singular or nearly so)"));
        return ExitUsage;
    }
    // As the calibration does it: into calibration mode, then the map; a controller that did not
    // take the map is asked to leave calibration mode.
    controller::Controllers slot;
    controller::CommandCycle cycle(host, slot);
    if (const int begun = beginOnChosenFrame(cycle, slot, packets::startCalibration(), device, io); begun != ExitOk) {
        cycle.end();
        return begun;
    }
    const bool written = cycle.send(packets::writeCalibration(map));
    if (!written)
        cycle.send(packets::cancelCalibration());
    cycle.end();
    if (!written) {
        io.complain(QStringLiteral("Calibration has not been updated!"));
        return ExitUnreachable;
    }
    io.say(QStringLiteral("Calibration has been updated."));
    return ExitOk;
}

int runCommandLine(const QStringList &arguments, platform::Platform &host, QTextStream &out, QTextStream &err)
{
    Output io{out, err};
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Sends the Velmira touch frame's controller commands without a window, and lists what "
                       "the system shows of the frame."));
    // Everything after the command is its own (write takes negative numbers).
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // Not addHelpOption: it also lists --help-all, whose Qt options a console program does not have.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("list: print JSON."));
    parser.addOption(json);
    const QCommandLineOption deviceOption(
        QStringLiteral("device"),
        QStringLiteral("The frame a command is for, by its hidraw node, USB path or serial, as list shows them; "
                       "needed with several frames."),
        QStringLiteral("frame"));
    parser.addOption(deviceOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("list, clear, mode or write; see below."),
                                 QStringLiteral("command [arguments]"));
    if (!parser.parse(arguments))
        return io.usage(parser.errorText());

    const QStringList positional = parser.positionalArguments();
    const QStringList rest = positional.mid(1);
    const bool helpAfter = rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"));
    if (parser.isSet(help) || helpAfter) {
        out << parser.helpText() << kCommands << Qt::flush;
        return ExitOk;
    }
    if (parser.isSet(version)) {
        io.say(QStringLiteral("velmira-touch " VELMIRA_VERSION));
        return ExitOk;
    }
    if (positional.isEmpty())
        return io.usage(QStringLiteral("no command given"));

    const QString command = positional.first();
    const QString device = parser.value(deviceOption);
    if (parser.isSet(deviceOption) && device.isEmpty())
        return io.usage(QStringLiteral("--device names no frame"));
    if (command == QLatin1String("list")) {
        const bool jsonAfter = rest == QStringList{QStringLiteral("--json")};
        if (!rest.isEmpty() && !jsonAfter)
            return io.usage(QStringLiteral("list takes no argument but --json"));
        return list(host, parser.isSet(json) || jsonAfter, device, io);
    }
    if (parser.isSet(json))
        return io.usage(QStringLiteral("--json goes with list only"));
    if (command == QLatin1String("clear")) {
        if (!rest.isEmpty())
            return io.usage(QStringLiteral("clear takes no argument"));
        return simpleCommand(host, packets::clearCalibration(), QStringLiteral("Calibration has been cleared successfully!"),
                             device, io);
    }
    if (command == QLatin1String("mode")) {
        if (rest.size() != 1 || (rest[0] != QLatin1String("single") && rest[0] != QLatin1String("multi")))
            return io.usage(QStringLiteral("mode takes single or multi"));
        const bool single = rest[0] == QLatin1String("single");
        return simpleCommand(host, packets::setTouchMode(single),
                             single ? QStringLiteral("Changed to single touch.") : QStringLiteral("Changed to multi touch."),
                             device, io);
    }
    if (command == QLatin1String("write")) {
        if (rest.size() != 6)
            return io.usage(QStringLiteral("write takes six numbers: A B C D E F"));
        // "2,500" is not taken for 2500: to whoever writes a decimal comma it means 2.5.
        QLocale numbers = QLocale::c();
        numbers.setNumberOptions(QLocale::RejectGroupSeparator);
        double k[6];
        for (int i = 0; i < 6; ++i) {
            bool ok = false;
            k[i] = numbers.toDouble(rest[i], &ok);
            if (!ok || !std::isfinite(k[i]))
                return io.usage(QStringLiteral("not a number: %1").arg(rest[i]));
        }
        return write(host, calibration::AffineMap{k[0], k[1], k[2], k[3], k[4], k[5]}, device, io);
    }
    return io.usage(QStringLiteral("unknown command: %1").arg(command));
}

} // namespace

int runTouchCli(const QStringList &arguments, platform::Platform &host, QTextStream &out, QTextStream &err)
{
    const int code = runCommandLine(arguments, host, out, err);
    // Text still in the stream's buffer has not met the device yet, so the status is meaningful
    // after a flush.
    out.flush();
    // A listing cut short (a full disk, a closed pipe) must not pass for a complete one.
    if (out.status() != QTextStream::Ok) {
        // A stream that writes into a string has no device to ask.
        const QString why = out.device() ? out.device()->errorString() : QString();
        err << QStringLiteral("velmira-touch: cannot write to standard output") << (why.isEmpty() ? QString() : QStringLiteral(": ") + why)
            << '\n' << Qt::flush;
        // An earlier failure keeps its own code: a usage error stays 2, while a success becomes
        // ExitFailed.
        return code == ExitOk ? ExitFailed : code;
    }
    return code;
}

} // namespace cli
