#include "platform/hid/OverlappedWrite.h"

namespace platform {

bool boundedWrite(PendingWrite &io, int boundMs, quint32 *written)
{
    quint32 count = 0;
    if (written)
        *written = 0;
    switch (io.start(&count)) {
    case PendingWrite::Start::Failed:
        return false;
    case PendingWrite::Start::Done:
        if (written)
            *written = count;
        return true;
    case PendingWrite::Start::Pending:
        break;
    }
    if (!io.waitMs(boundMs)) {
        io.cancel();
        // The system still holds the buffer until the cancellation has gone through.
        if (!io.waitMs(CancelBoundMs)) {
            io.abandon();
            io.setLastError(error::Timeout);
            return false;
        }
        const bool doneAfterAll = io.finish(&count);
        if (written)
            *written = doneAfterAll ? count : 0;
        if (!doneAfterAll)
            io.setLastError(error::Timeout);
        return doneAfterAll;
    }
    const bool ok = io.finish(&count);
    if (written)
        *written = ok ? count : 0;
    return ok;
}

std::vector<HidReport> declaredReports(HidReportType type, quint16 reportByteLength,
                                       const std::function<bool(quint8 id)> &declares)
{
    std::vector<HidReport> reports;
    if (reportByteLength == 0)
        return reports;
    for (int id = 0; id <= 0xFF; ++id) {
        if (declares(quint8(id)))
            reports.push_back({type, quint8(id), quint16(reportByteLength - 1)});
    }
    return reports;
}

} // namespace platform
