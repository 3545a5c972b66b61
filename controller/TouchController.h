#pragma once

#include "controller/HID.h"
#include "controller/Packets.h"

#include <QLoggingCategory>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Platform;
}

// Why the controller could not be reached, one line per failure on standard error. On by default;
// QT_LOGGING_RULES="velmira.controller=false" silences it.
Q_DECLARE_LOGGING_CATEGORY(lcController)

// Finding, opening and driving the touch frame's controller, shared by the window and the
// command-line program. No widgets: callers report the outcome in their own way.
namespace controller {

inline constexpr int VendorId = 0x3C5A;
inline constexpr int ProductId = 0x7D12;
inline constexpr int UsagePage = 0xFF00;
inline constexpr int Usage = 0x0000;
// The commands travel as output report 6 with a 63-byte payload: a collection that does not declare
// that report is not the controller, whatever its usage and lengths.
inline constexpr HID::RequiredReport CommandReport{packets::ReportId, packets::PayloadLength};
// Gives the controller time to settle after each attempt to open it.
inline constexpr int OpenSettleMs = 600;
// A frame has one controller collection, and a kiosk one or two frames. Each attempt blocks the
// window for its settle wait, so a device that lists dozens of matching collections (a broken or
// hostile one) would freeze it for minutes. Four attempts, 2.4 s at most, cover two frames with room
// to spare; the matches beyond are skipped.
inline constexpr int MaxOpenAttempts = 4;

// A 16-bit ID or usage as four lowercase hex digits, as the diagnostics and listings print them.
QString hex4(int value);

// Whether an examined interface is the controller's collection: the frame's vendor and product, the
// vendor usage and output report 6 with room for a whole packet.
bool isController(const HidInterfaceInfo &info);

// Which controller collection a command uses, given for each one, in enumeration order, whether it
// opens for writing: the last writable one among the first MaxOpenAttempts, so a broken interface
// after a working one does not hide it; nothing when none of those is writable.
std::optional<std::size_t> usedController(const std::vector<bool> &writableInOrder);

// Opens the controller: one attempt per matching interface, at most MaxOpenAttempts, each followed
// by the settle wait. The result is the interface usedController() picks from the attempts; nothing
// when it picks none. Every failure is explained on lcController. The caller owns the result.
std::unique_ptr<HID> openTouchController(platform::Platform &host);

// The command cycle every controller command follows. The device slot belongs to the caller (the
// window keeps the closed object until its next command); the cycle fills and closes it.
class CommandCycle {
public:
    CommandCycle(platform::Platform &host, std::unique_ptr<HID> &device) : m_host(host), m_device(device) {}

    // Releases the object of the previous command, opens the controller into the slot and writes
    // the command's first packet. False when no controller opened or the write failed.
    bool begin(const packets::Packet &first);
    // Writes a further packet of the command; false (and a line on lcController) when it fails.
    bool send(const packets::Packet &packet);
    // Closes the controller; every path of a command ends here.
    void end();

private:
    platform::Platform &m_host;
    std::unique_ptr<HID> &m_device;
};

} // namespace controller
