// A touch frame that a test plays with its fingers, made through /dev/uhid inside the guest: the kernel
// binds it (hid-generic or hid-multitouch), the X server's input driver reads its events, and the
// program sees the touches as any user's.
//
//   touch_frame single|multi NAME WIDTH HEIGHT LOG [SERIAL [SKEW]]
//       a frame 3c5a:7d12 named "Velmira frame NAME" with the vendor collection, over a WIDTH x HEIGHT
//       screen, its serial (uniq) SERIAL, NAME by default. single: the frame's own single-touch
//       digitizer (hid-generic); multi: a two-contact digitizer (hid-multitouch). The frame is mounted
//       with a skew: a touch at device units (x, y) of the screen is reported at (0.97 x + 40,
//       1.02 y - 30), or at (SX x + OX, SY y + OY) for SKEW "SX,OX,SY,OY". Like the controller, it
//       applies the calibration it was written to what it reports: raw from StartCalibration until a
//       WriteCalibration (kept from then on) or a CancelCalibration (the calibration it had),
//       corrected by its calibration otherwise; ClearCalibration removes it.
//   touch_frame keyboard NAME LOG
//       a plain keyboard.
//
// Commands, one a line on standard input; each is played in real time and then logged as "done ...":
//   tap X Y STYLE      a finger at screen pixel (X, Y); STYLE is steady, jittery, quick, long, bounce
//                      (lifted and down again on the spot 20 ms later), jump (the lift reported 25
//                      units to the right) or zero (the lift reported at 0, 0)
//   rest X Y           multi only: a second contact (a palm) lands and stays
//   second X1 Y1 X2 Y2 multi only: a finger at (X1, Y1), a second one at (X2, Y2) while it is down;
//                      the first lifts, then the second
//   lift               multi only: the resting contact lifts
//   key escape|return  keyboard only
// The LOG gets "open", "close", "output <bytes in hex>" for each report the program sends, and the
// "done" lines.
//
//   touch_frame check WIDTH HEIGHT REPORT_HEX POINTS LAYOUT [SKEW]
//       applies the map a WriteCalibration report carries to the skewed positions of the drawn
//       targets of a layout and prints how far, in pixels, the worst lands from where it is drawn.
#include "calibration/Targets.h"

#include "Descriptors.h"
#include "SimulatedFrame.h"
#include "UhidReplies.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

namespace {

QByteArray bootKeyboard()
{
    return QByteArray::fromHex("05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
                               " 95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00 c0");
}

enum class Kind { Single, Multi, Keyboard };

// The skew a frame is mounted with, in device units.
struct Skew {
    double sx = 0.97, ox = 40, sy = 1.02, oy = -30;
    QPointF operator()(QPointF p) const { return QPointF(sx * p.x() + ox, sy * p.y() + oy); }
};

// "SX,OX,SY,OY"; false for anything else.
bool parseSkew(const char *text, Skew &out)
{
    return std::sscanf(text, "%lf,%lf,%lf,%lf", &out.sx, &out.ox, &out.sy, &out.oy) == 4;
}

struct Contact {
    bool down = false;
    int id = 0;
    int x = 0, y = 0;
};

class Frame {
public:
    Frame(Kind kind, int width, int height, FILE *log, Skew skew)
        : m_kind(kind), m_width(width), m_height(height), m_log(log), m_skew(skew)
    {
    }

    bool create(const char *name, const char *serial)
    {
        m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            std::perror("touch_frame: /dev/uhid");
            return false;
        }
        const QByteArray descriptor = m_kind == Kind::Keyboard ? bootKeyboard()
                                      : m_kind == Kind::Single ? descriptors::touchFrame()
                                                               : descriptors::multiTouchDigitizer() + descriptors::vendor();
        uhid_event create{};
        create.type = UHID_CREATE2;
        std::snprintf(reinterpret_cast<char *>(create.u.create2.name), sizeof create.u.create2.name,
                      m_kind == Kind::Keyboard ? "Velmira keyboard %s" : "Velmira frame %s", name);
        std::snprintf(reinterpret_cast<char *>(create.u.create2.phys), sizeof create.u.create2.phys, "uhid/%s", name);
        std::snprintf(reinterpret_cast<char *>(create.u.create2.uniq), sizeof create.u.create2.uniq, "%s", serial);
        create.u.create2.bus = 3;
        create.u.create2.vendor = m_kind == Kind::Keyboard ? 0x1d6b : 0x3c5a;
        create.u.create2.product = m_kind == Kind::Keyboard ? 0x0104 : 0x7d12;
        create.u.create2.rd_size = quint16(descriptor.size());
        std::memcpy(create.u.create2.rd_data, descriptor.constData(), size_t(descriptor.size()));
        return send(create);
    }

    void destroy()
    {
        uhid_event e{};
        e.type = UHID_DESTROY;
        send(e);
        ::close(m_fd);
    }

    // Answers the kernel and logs what the program sends; runs on its own thread.
    void serve(const volatile sig_atomic_t &stop)
    {
        while (!stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            uhid_event event{};
            if (::read(m_fd, &event, sizeof event) <= 0)
                return;
            switch (event.type) {
            case UHID_OPEN:
                logLine("open");
                break;
            case UHID_CLOSE:
                logLine("close");
                break;
            case UHID_OUTPUT: {
                const QByteArray report(reinterpret_cast<const char *>(event.u.output.data), int(event.u.output.size));
                take(report);
                logLine("output " + report.toHex().toStdString());
                break;
            }
            case UHID_GET_REPORT:
            case UHID_SET_REPORT:
                if (const std::optional<uhid_event> reply = uhidReply(event, m_kind == Kind::Multi))
                    send(*reply);
                break;
            default:
                break;
            }
        }
    }

    void logLine(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        std::fprintf(m_log, "%s\n", line.c_str());
        std::fflush(m_log);
    }

    // Plays one command; false for one this frame cannot play.
    bool play(const std::string &line)
    {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "tap") {
            int x, y;
            std::string style;
            in >> x >> y >> style;
            return tap(raw(x, y), style);
        }
        if (command == "rest" && m_kind == Kind::Multi) {
            int x, y;
            in >> x >> y;
            m_contacts[1] = contactAt(raw(x, y), 7);
            report();
            pause(8);
            report();
            return true;
        }
        if (command == "lift" && m_kind == Kind::Multi) {
            lift(1);
            return true;
        }
        if (command == "second" && m_kind == Kind::Multi) {
            int x1, y1, x2, y2;
            in >> x1 >> y1 >> x2 >> y2;
            m_contacts[0] = contactAt(raw(x1, y1), 1);
            hold(4);
            // The second finger takes the other field; the resting contact, if any, is not used here.
            m_contacts[1] = contactAt(raw(x2, y2), 2);
            hold(4);
            lift(0);
            hold(4);
            lift(1);
            return true;
        }
        if (command == "key" && m_kind == Kind::Keyboard) {
            std::string name;
            in >> name;
            const quint8 code = name == "escape" ? 0x29 : name == "return" ? 0x28 : 0;
            if (!code)
                return false;
            input(QByteArray::fromHex("0000") + char(code) + QByteArray(5, '\0'));
            pause(30);
            input(QByteArray(8, '\0'));
            return true;
        }
        return false;
    }

private:
    // The controller's side of the commands that change what it reports.
    void take(const QByteArray &report)
    {
        if (report.size() < 4 || quint8(report[0]) != 6 || quint8(report[1]) != 0x55)
            return;
        std::lock_guard<std::mutex> lock(m_mapLock);
        switch (quint8(report[2])) {
        case 0x55: m_raw = true; break;
        case 0x77: m_raw = false; break;
        case 0x88: m_map = calibration::AffineMap{1, 0, 0, 0, 1, 0}; break;
        case 0x66:
            if (const std::optional<calibration::AffineMap> map = simulated::writtenMap(report)) {
                m_map = *map;
                m_raw = false;
            }
            break;
        default: break;
        }
    }

    static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Where the frame reports a touch at screen pixel (x, y): its device units, skewed, in whole
    // units of the descriptor's 0..4095.
    QPoint raw(int x, int y)
    {
        QPointF p = m_skew(QPointF(x * double(calibration::DeviceUnits) / m_width,
                                   y * double(calibration::DeviceUnits) / m_height));
        {
            std::lock_guard<std::mutex> lock(m_mapLock);
            if (!m_raw)
                p = m_map(p);
        }
        return QPoint(std::clamp(int(std::lround(p.x())), 0, 4095), std::clamp(int(std::lround(p.y())), 0, 4095));
    }

    static Contact contactAt(QPoint p, int id) { return Contact{true, id, p.x(), p.y()}; }

    bool send(const uhid_event &event) { return ::write(m_fd, &event, sizeof event) == ssize_t(sizeof event); }

    void input(const QByteArray &data)
    {
        uhid_event e{};
        e.type = UHID_INPUT2;
        e.u.input2.size = quint16(data.size());
        std::memcpy(e.u.input2.data, data.constData(), size_t(data.size()));
        send(e);
    }

    static void put16(QByteArray &r, int value)
    {
        r += char(value & 0xff);
        r += char((value >> 8) & 0xff);
    }

    // One report of the contacts as they are now: the single-touch digitizer reports contact 0 only.
    void report(int liftX = -1, int liftY = -1)
    {
        if (m_kind == Kind::Single) {
            const Contact &c = m_contacts[0];
            QByteArray r;
            r += char(1);
            r += char(c.down ? 1 : 0);
            put16(r, liftX >= 0 ? liftX : c.x);
            put16(r, liftY >= 0 ? liftY : c.y);
            input(r);
            return;
        }
        // The contacts reported come first: the kernel reads as many fields as the count says.
        QByteArray r;
        r += char(4);
        int count = 0;
        for (int i = 0; i < 2; ++i) {
            const Contact &c = m_contacts[i];
            if (!c.down && !m_lifting[i])
                continue;
            r += char(c.down ? 1 : 0);
            r += char(c.id);
            put16(r, c.x);
            put16(r, c.y);
            ++count;
        }
        r += QByteArray(6 * (2 - count), '\0');
        r += char(count);
        input(r);
    }

    // Reports the contacts as they are, `times` times, 8 ms apart.
    void hold(int times)
    {
        for (int i = 0; i < times; ++i) {
            report();
            pause(8);
        }
    }

    void lift(int i, int liftX = -1, int liftY = -1)
    {
        m_contacts[i].down = false;
        m_lifting[i] = true;
        report(liftX, liftY);
        m_lifting[i] = false;
        pause(8);
        if (m_kind == Kind::Multi)
            report();
    }

    bool tap(QPoint p, const std::string &style)
    {
        Contact &c = m_contacts[0];
        c = contactAt(p, 1);
        if (style == "steady" || style == "bounce" || style == "jump" || style == "zero") {
            hold(6);
        } else if (style == "jittery") {
            static const int jitter[][2] = {{3, -2}, {-3, 2}, {2, 3}, {-2, -3}, {1, 0}, {-1, 0}};
            for (const auto &j : jitter) {
                c.x = p.x() + j[0];
                c.y = p.y() + j[1];
                hold(1);
            }
            c.x = p.x();
            c.y = p.y();
        } else if (style == "quick") {
            report();
        } else if (style == "long") {
            for (int i = 0; i < 60; ++i) {
                c.x = p.x() + (i % 2);
                hold(1);
                pause(8);
            }
        } else {
            return false;
        }
        if (style == "jump")
            lift(0, std::min(c.x + 25, 4095), c.y);
        else if (style == "zero")
            lift(0, 0, 0);
        else
            lift(0);
        if (style == "bounce") {
            pause(20);
            c = contactAt(p + QPoint(2, 1), 1);
            hold(3);
            lift(0);
        }
        return true;
    }

    Kind m_kind;
    int m_width, m_height;
    FILE *m_log;
    Skew m_skew;
    std::mutex m_logLock;
    std::mutex m_mapLock;
    bool m_raw = false;
    calibration::AffineMap m_map{1, 0, 0, 0, 1, 0};
    int m_fd = -1;
    Contact m_contacts[2];
    bool m_lifting[2] = {false, false};
};

volatile sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }

int check(int width, int height, const char *hex, int pointCount, int layoutMode, const Skew &skewed)
{
    const std::optional<calibration::AffineMap> map = simulated::writtenMap(QByteArray::fromHex(hex));
    if (!map) {
        std::printf("no WriteCalibration\n");
        return 1;
    }
    double worst = 0;
    for (const QPoint &t : calibration::targetPixels(pointCount, layoutMode, width, height)) {
        const QPointF raw = skewed(QPointF(t.x() * double(calibration::DeviceUnits) / width,
                                           t.y() * double(calibration::DeviceUnits) / height));
        const QPointF out = (*map)(raw);
        worst = std::max(worst, std::hypot(out.x() * width / calibration::DeviceUnits - t.x(),
                                           out.y() * height / calibration::DeviceUnits - t.y()));
    }
    std::printf("%.2f\n", worst);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Skew skew;
    if ((argc == 7 || argc == 8) && std::strcmp(argv[1], "check") == 0) {
        if (argc == 8 && !parseSkew(argv[7], skew))
            return 2;
        return check(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], std::atoi(argv[5]), std::atoi(argv[6]), skew);
    }
    Kind kind;
    int width = 1, height = 1;
    const char *logPath;
    const char *serial = argc >= 3 ? argv[2] : "";
    if (argc >= 6 && argc <= 8 && (std::strcmp(argv[1], "single") == 0 || std::strcmp(argv[1], "multi") == 0)) {
        kind = argv[1][0] == 's' ? Kind::Single : Kind::Multi;
        width = std::atoi(argv[3]);
        height = std::atoi(argv[4]);
        logPath = argv[5];
        if (argc >= 7)
            serial = argv[6];
        if (argc == 8 && !parseSkew(argv[7], skew))
            return 2;
    } else if (argc == 4 && std::strcmp(argv[1], "keyboard") == 0) {
        kind = Kind::Keyboard;
        logPath = argv[3];
    } else {
        std::fprintf(stderr, "usage: touch_frame single|multi NAME WIDTH HEIGHT LOG [SERIAL [SKEW]] | keyboard NAME LOG"
                             " | check WIDTH HEIGHT REPORT_HEX POINTS LAYOUT [SKEW]\n");
        return 2;
    }
    if (width <= 0 || height <= 0)
        return 2;
    FILE *log = std::fopen(logPath, "a");
    if (!log) {
        std::perror("touch_frame: log");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Frame frame(kind, width, height, log, skew);
    if (!frame.create(argv[2], serial))
        return 1;
    std::thread server([&] { frame.serve(stopRequested); });
    std::string line;
    while (!stopRequested && std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        if (line == "quit")
            break;
        frame.logLine((frame.play(line) ? "done " : "refused ") + line);
    }
    stopRequested = 1;
    server.join();
    frame.destroy();
    return 0;
}
