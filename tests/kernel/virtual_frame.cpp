// The device side of the guest's virtual frames.
//
//   virtual_frame descriptor NAME
//       writes the named report descriptor (GuestFrames.h) to stdout in one write(2): a configfs
//       gadget's report_desc takes each write as the whole descriptor
//   virtual_frame uhid NAME BUS VENDOR PRODUCT UNIQ LOG [DESTROY_AFTER]
//       creates a device through /dev/uhid, for frames a USB gadget cannot make on demand (numbers in hex, UNIQ shows as HID_UNIQ in its uevent) and appends a line
//       to LOG for each event: "start", "open", "close", "output <bytes in hex>", "destroyed".
//       With DESTROY_AFTER, the device is destroyed after that many output reports, as if unplugged.
//       SIGTERM or SIGINT destroys it too.
//   virtual_frame hidg DEVICE LOG
//       reads what the USB host sends to a gadget's HID function (/dev/hidgN), one report per read,
//       and appends "output <bytes in hex>" to LOG for each; ends on SIGTERM or SIGINT.
#include "GuestFrames.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

FILE *logFile = nullptr;

void logLine(const char *text)
{
    std::fprintf(logFile, "%s\n", text);
    std::fflush(logFile);
}

bool openLog(const char *path)
{
    logFile = std::fopen(path, "a");
    if (!logFile)
        std::perror("virtual_frame: log");
    return logFile != nullptr;
}

void logOutput(const void *data, size_t size)
{
    logLine(("output " + QByteArray(static_cast<const char *>(data), int(size)).toHex()).constData());
}

// Calls onReadable each time fd has something to read, until it returns false, the poll fails or a stop
// signal comes (polled in short steps, so that it is seen soon).
void serve(int fd, const std::function<bool()> &onReadable)
{
    while (!stopRequested) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0 && !onReadable())
            return;
    }
}

bool send(int fd, const uhid_event &event)
{
    const ssize_t n = ::write(fd, &event, sizeof event);
    return n == ssize_t(sizeof event);
}

unsigned long hexArg(const char *text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (!*text || *end) {
        std::fprintf(stderr, "virtual_frame: not a hex number: %s\n", text);
        std::exit(2);
    }
    return value;
}

int runUhid(char **argv, int argc)
{
    const QByteArray descriptor = guestframes::descriptor(QString::fromUtf8(argv[2]));
    if (descriptor.isEmpty() || descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        std::fprintf(stderr, "virtual_frame: unknown descriptor %s\n", argv[2]);
        return 2;
    }
    const unsigned long destroyAfter = argc > 8 ? std::strtoul(argv[8], nullptr, 10) : 0;
    if (!openLog(argv[7]))
        return 1;
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::perror("virtual_frame: /dev/uhid");
        return 1;
    }
    uhid_event create{};
    create.type = UHID_CREATE2;
    std::snprintf(reinterpret_cast<char *>(create.u.create2.name), sizeof create.u.create2.name, "Velmira test %s",
                  argv[6]);
    std::snprintf(reinterpret_cast<char *>(create.u.create2.phys), sizeof create.u.create2.phys, "uhid/%s", argv[6]);
    std::snprintf(reinterpret_cast<char *>(create.u.create2.uniq), sizeof create.u.create2.uniq, "%s", argv[6]);
    create.u.create2.bus = quint16(hexArg(argv[3]));
    create.u.create2.vendor = quint32(hexArg(argv[4]));
    create.u.create2.product = quint32(hexArg(argv[5]));
    create.u.create2.rd_size = quint16(descriptor.size());
    std::memcpy(create.u.create2.rd_data, descriptor.constData(), size_t(descriptor.size()));
    if (!send(fd, create)) {
        std::perror("virtual_frame: create");
        return 1;
    }

    unsigned long outputs = 0;
    serve(fd, [&] {
        uhid_event event{};
        if (::read(fd, &event, sizeof event) <= 0)
            return false;
        switch (event.type) {
        case UHID_START:
            logLine("start");
            break;
        case UHID_OPEN:
            logLine("open");
            break;
        case UHID_CLOSE:
            logLine("close");
            break;
        case UHID_OUTPUT: {
            logOutput(event.u.output.data, event.u.output.size);
            if (destroyAfter && ++outputs == destroyAfter)
                stopRequested = 1;
            break;
        }
        case UHID_GET_REPORT: { // nothing to report: answer at once so that no caller waits
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            send(fd, reply);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            send(fd, reply);
            break;
        }
        default:
            break;
        }
        return true;
    });
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    send(fd, destroy);
    ::close(fd);
    logLine("destroyed");
    return 0;
}

int readGadget(const char *device, const char *log)
{
    if (!openLog(log))
        return 1;
    const int fd = ::open(device, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        std::perror("virtual_frame: gadget");
        return 1;
    }
    logLine("open");
    serve(fd, [&] {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        logOutput(buffer, size_t(n));
        return true;
    });
    ::close(fd);
    return 0;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "descriptor") == 0) {
        const QByteArray descriptor = guestframes::descriptor(QString::fromUtf8(argv[2]));
        if (descriptor.isEmpty())
            return 2;
        return ::write(STDOUT_FILENO, descriptor.constData(), size_t(descriptor.size())) == descriptor.size() ? 0 : 1;
    }
    catchStopSignals();
    if ((argc == 8 || argc == 9) && std::strcmp(argv[1], "uhid") == 0)
        return runUhid(argv, argc);
    if (argc == 4 && std::strcmp(argv[1], "hidg") == 0)
        return readGadget(argv[2], argv[3]);
    std::fprintf(stderr, "usage: virtual_frame descriptor NAME | uhid NAME BUS VENDOR PRODUCT UNIQ LOG [DESTROY_AFTER]"
                         " | hidg DEVICE LOG\n");
    return 2;
}
