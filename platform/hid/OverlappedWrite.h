#pragma once

#include "platform/Platform.h"

#include <functional>
#include <vector>

// The parts of the Windows HID path that are rules rather than system calls, kept apart from the
// calls so that they build and are tested on every system.
namespace platform {

// How long one output report may take before the write is given up. A frame takes its 64-byte OUT
// report within one or two USB frames (a few milliseconds); Windows' HID class driver gives up on an
// interrupt OUT transfer after about 5 s of its own. One second is far above anything a working frame
// needs and still short enough that a frame which takes nothing leaves the window frozen for no longer
// than a user waits before clicking again; the settle waits after each open are 600 ms already.
inline constexpr int WriteBoundMs = 1000;
// How long a cancelled write may take to end. A driver that honours the cancellation ends it at once;
// one that does not would otherwise hold the window for good.
inline constexpr int CancelBoundMs = 500;

// One write on a handle opened for overlapped I/O, as the system carries it out.
class PendingWrite {
public:
    virtual ~PendingWrite() = default;
    enum class Start { Done, Pending, Failed };
    // Starts the write; Done gives the count at once, Failed sets the last error.
    virtual Start start(quint32 *count) = 0;
    // Whether the write completed within ms.
    virtual bool waitMs(int ms) = 0;
    // Asks the system to cancel the write; false when there was nothing left to cancel.
    virtual bool cancel() = 0;
    // Gives the result of a write that has ended (completed or cancelled); false sets the last error.
    // The write's buffer must live until it has ended.
    virtual bool finish(quint32 *count) = 0;
    // The write did not end even after its cancellation: its buffer and record are left to the system
    // for good rather than freed under it.
    virtual void abandon() = 0;
    virtual void setLastError(quint32 code) = 0;
};

// Writes with a bound: a write still pending after boundMs is cancelled, and its end waited for up to
// CancelBoundMs, so the buffer is free again when this returns; one that does not end by then is
// abandoned. A write the cancellation came too late for counts as done. A cancelled or abandoned write
// fails with error::Timeout.
bool boundedWrite(PendingWrite &io, int boundMs, quint32 *written);

// The reports of one type that a collection declares, learnt by asking for each report ID (0 to 255)
// whether the collection has it. Windows sends every report of a type at that type's byte length
// (reportByteLength, the ID byte included), so each declared report carries byteLength - 1 bytes.
std::vector<HidReport> declaredReports(HidReportType type, quint16 reportByteLength,
                                       const std::function<bool(quint8 id)> &declares);

} // namespace platform
