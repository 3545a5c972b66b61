#pragma once

#include <linux/uhid.h>

#include <cerrno>
#include <optional>

// What a uhid touch frame owes the kernel: hid-multitouch asks for the contact count maximum
// (feature report 5: two contacts) while it binds, and waits for the answer; every other Get_Report
// fails at once, and a Set_Report is acknowledged. Nothing for other events.
inline std::optional<uhid_event> uhidReply(const uhid_event &request, bool answersContactMaximum)
{
    uhid_event reply{};
    if (request.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = request.u.get_report.id;
        if (answersContactMaximum && request.u.get_report.rnum == 5) {
            reply.u.get_report_reply.size = 2;
            reply.u.get_report_reply.data[0] = 5;
            reply.u.get_report_reply.data[1] = 2;
        } else {
            reply.u.get_report_reply.err = EIO;
        }
        return reply;
    }
    if (request.type == UHID_SET_REPORT) {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = request.u.set_report.id;
        return reply;
    }
    return std::nullopt;
}
