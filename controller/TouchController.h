#pragma once

#include "controller/Frames.h"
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

// One opened controller collection: the frame it belongs to and the object that writes to it.
struct Controller {
    FrameIdentity frame;
    std::unique_ptr<HID> device;
    bool chosen = false;  // one the current command is for; the others are closed at once
    bool reached = false; // took the current command's first packet
};
using Controllers = std::vector<Controller>;

// What a command does when its filter takes none of the frames that opened.
enum class Unmatched {
    NoFrame,    // reaches nothing, as for a frame named on the command line that is not there
    EveryFrame, // reaches them all, as for a preference the window could not meet
};

// Opens the controllers: one attempt per matching interface, at most MaxOpenAttempts, each followed
// by the settle wait. The result holds, in enumeration order, every one that opened for writing: one
// per frame on the desk. Every failure is explained on lcController.
Controllers openTouchControllers(platform::Platform &host);

// Every controller collection present, one per frame, in enumeration order: looked at with no access
// rights, none opened for writing, so no settle wait and nothing sent.
std::vector<FrameIdentity> presentFrames(platform::HidBackend &backend);

// The frame as the platform's mapping of frames onto screens takes it.
platform::FrameDevice frameDevice(const FrameIdentity &frame);

// The command cycle every controller command follows. The slot belongs to the caller (the window keeps
// the closed objects until its next command); the cycle fills and closes it.
class CommandCycle {
public:
    CommandCycle(platform::Platform &host, Controllers &slot) : m_host(host), m_slot(slot) {}

    // Releases the objects of the previous command, opens every controller into the slot and writes
    // the command's first packet to each one wanted (all when the filter is empty or, with
    // Unmatched::EveryFrame, when it takes none). The number of frames that took it: 0 when no
    // controller opened or every write failed.
    int begin(const packets::Packet &first, const FrameFilter &wanted = {}, Unmatched unmatched = Unmatched::NoFrame);
    // begin() in two steps, for a caller that looks at the frames before it chooses: open() releases
    // the previous objects and opens every controller into the slot; start() writes the first packet.
    void open();
    int start(const packets::Packet &first, const FrameFilter &wanted = {}, Unmatched unmatched = Unmatched::NoFrame);
    // Writes a further packet to every frame that took the first; false (and a line on lcController
    // for each) when any write fails.
    bool send(const packets::Packet &packet);
    // Writes a further packet to one frame of the slot.
    bool sendTo(Controller &frame, const packets::Packet &packet);
    // Closes the controllers; every path of a command ends here.
    void end();

private:
    platform::Platform &m_host;
    Controllers &m_slot;
};

} // namespace controller
