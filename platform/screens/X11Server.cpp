// The X server of $DISPLAY behind X11Input, through libX11, libXi and libXrandr opened at run time.

#include "platform/screens/X11Mapping.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

// After every Qt header: Xlib defines None, Bool, Status and more as macros.
#include "platform/screens/X11Library.h"
#include <X11/Xatom.h>

namespace platform::x11 {

namespace {

// Xlib reports a failed request to one process-wide handler, and its default one ends the program. While
// the mapping talks to a display of its own, errors of that display are kept for the request that caused
// them; those of any other display go to the handler that was there before.
class ErrorTrap {
public:
    // Registers this trap for its display. The list and the saved handler are shared by all traps,
    // so handle(), which gets no pointer of its own, can find the trap an error belongs to.
    ErrorTrap(const X11Library &x, Display *display) : m_x(x), m_display(display)
    {
        // Only the first trap swaps the handler. A second swap would save handle() itself as
        // s_previous, and an error of a display without a trap would then make it call itself
        // without end.
        if (s_traps.empty())
            s_previous = m_x.setErrorHandler(&ErrorTrap::handle);
        s_traps.push_back(this);
    }
    ~ErrorTrap()
    {
        // Errors arrive asynchronously, so the requests still under way must be answered while
        // this trap is listed; an error that came later would go to the previous handler, which
        // may end the program.
        m_x.sync(m_display, False);
        s_traps.erase(std::find(s_traps.begin(), s_traps.end(), this));
        // The last trap to go puts the earlier handler back; while another one is left, handle()
        // has to stay installed.
        if (s_traps.empty())
            m_x.setErrorHandler(s_previous);
    }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // The first error since the last call (0 for none), once every request sent has been answered.
    int take()
    {
        // The round trip makes the server answer all that was sent before, so a 0 below means that
        // those requests raised no error and not merely that none has arrived yet.
        m_x.sync(m_display, False);
        const int error = m_error;
        m_error = 0;
        return error;
    }

private:
    static int handle(Display *display, XErrorEvent *event)
    {
        for (ErrorTrap *trap : s_traps) {
            if (trap->m_display == display) {
                // Later errors are often consequences of the first, so that one is kept until
                // take() clears it: codes 8 and then 3 before one take() give 8.
                if (trap->m_error == 0)
                    trap->m_error = event->error_code;
                return 0;
            }
        }
        // The display has no trap here, so its error is treated as if this class were not
        // installed.
        return s_previous ? s_previous(display, event) : 0;
    }

    const X11Library &m_x;
    Display *const m_display;
    int m_error = 0;
    static inline std::vector<ErrorTrap *> s_traps;
    static inline XErrorHandler s_previous = nullptr;
};

// Talks to the server over one connection with one trap for its whole life. The methods that send
// requests empty the trap before they return, so that an error left by one is not blamed on the
// next.
class XlibInput final : public X11Input {
public:
    // Takes the display over; it is closed with this object.
    XlibInput(const X11Library &x, Display *display) : m_x(x), m_display(display)
    {
        // The trap has to stand before the first request below, or an error of that request would
        // reach the process's own handler.
        m_trap.emplace(x, display);
        // False creates an atom the server does not know yet, so a property that no driver has set
        // still gets a valid name here; its absence shows only when property() reads a device.
        m_float = m_x.internAtom(m_display, "FLOAT", False);
        m_transformation = m_x.internAtom(m_display, "Coordinate Transformation Matrix", False);
        m_deviceNode = m_x.internAtom(m_display, "Device Node", False);
        m_libinputCalibration = m_x.internAtom(m_display, "libinput Calibration Matrix", False);
        m_evdevCalibration = m_x.internAtom(m_display, "Evdev Axis Calibration", False);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (m_x.rrQueryExtension(m_display, &event, &error) && m_x.rrQueryVersion(m_display, &major, &minor)) {
            // RandR 1.4, for example, sets this flag and leaves the monitors' one false; 2.0 sets
            // both. Without the extension both stay false, and the two lookups return nothing
            // without sending a request.
            m_randrOutputs = major > 1 || (major == 1 && minor >= 3); // screen resources without probing
            m_randrMonitors = major > 1 || (major == 1 && minor >= 5);
        }
    }
    ~XlibInput() override
    {
        // The trap's destructor still syncs the display, so it must run before the display is
        // closed. Left to the normal destruction of members, it would run after this body, on a
        // closed connection.
        m_trap.reset();
        m_x.closeDisplay(m_display);
    }
    XlibInput(const XlibInput &) = delete;
    XlibInput &operator=(const XlibInput &) = delete;

    // Has to come before the other XI2 requests, since a client announces its version to the
    // server first. The version goes in as the one the client speaks, 2.0, and comes back as the
    // one the server offers.
    bool hasXInput2()
    {
        int opcode = 0;
        int event = 0;
        int error = 0;
        int major = 2;
        int minor = 0;
        const bool ok = m_x.queryExtension(m_display, "XInputExtension", &opcode, &event, &error)
            && m_x.iQueryVersion(m_display, &major, &minor) == Success && major >= 2;
        m_trap->take();
        return ok;
    }

    QString displayName() const { return QString::fromLocal8Bit(m_x.displayString(m_display)); }

    QSize rootSize() override
    {
        const int screen = m_x.defaultScreen(m_display);
        return {m_x.displayWidth(m_display, screen), m_x.displayHeight(m_display, screen)};
    }

    std::optional<OutputArea> outputArea(const QString &name) override
    {
        if (!m_randrOutputs)
            return std::nullopt;
        // The state the server has without asking the monitors first, which is quick. An output turned on
        // since the last probe may still be listed there as disconnected, so where it is not found the
        // outputs are probed, as xinput always does.
        std::optional<OutputArea> area = findOutput(name, m_x.rrGetScreenResourcesCurrent);
        if (!area)
            area = findOutput(name, m_x.rrGetScreenResources);
        return area;
    }

    std::optional<OutputArea> monitorArea(const QString &name) override
    {
        if (!m_randrMonitors)
            return std::nullopt;
        int count = 0;
        // True asks for the active monitors only. On failure the result is null and the count is
        // not to be relied on, hence the check of the pointer in the loop.
        XRRMonitorInfo *monitors = m_x.rrGetMonitors(m_display, m_x.defaultRootWindow(m_display), True, &count);
        std::optional<OutputArea> area;
        for (int i = 0; monitors && i < count && !area; ++i) {
            char *monitorName = m_x.getAtomName(m_display, monitors[i].name);
            // A RandR monitor carries no rotation of its own, so its rectangle is taken as
            // upright.
            if (monitorName && QString::fromUtf8(monitorName) == name)
                area = OutputArea{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height, Rotate0};
            if (monitorName)
                m_x.free(monitorName);
        }
        if (monitors)
            m_x.rrFreeMonitors(monitors);
        m_trap->take();
        return area;
    }

    std::vector<InputDevice> slaveDevices() override
    {
        std::vector<InputDevice> devices;
        int count = 0;
        XIDeviceInfo *info = m_x.iQueryDevice(m_display, XIAllDevices, &count);
        for (int i = 0; info && i < count; ++i) {
            const XIDeviceInfo &d = info[i];
            // XIAllDevices lists the master pointers and keyboards as well; they are skipped here.
            if (d.use != XISlavePointer && d.use != XISlaveKeyboard && d.use != XIFloatingSlave)
                continue;
            InputDevice device;
            device.id = d.deviceid;
            device.name = QString::fromUtf8(d.name);
            // Each property is a request of its own. A device unplugged since the query leaves
            // these fields empty and does not spoil the rest of the list.
            device.deviceNode = stringProperty(d.deviceid, m_deviceNode);
            device.transformation = matrixProperty(d.deviceid, m_transformation);
            device.libinputCalibration = matrixProperty(d.deviceid, m_libinputCalibration);
            device.evdevCalibration = integerProperty(d.deviceid, m_evdevCalibration);
            devices.push_back(std::move(device));
        }
        if (info)
            m_x.iFreeDeviceInfo(info);
        m_trap->take();
        return devices;
    }

    QString setTransformation(int deviceId, const Matrix &matrix) override
    {
        // Drops anything left over, so that the error taken after the change belongs to the change
        // alone.
        m_trap->take();
        // Format 32 items are 32 bits each in XI2's property calls, floats included.
        static_assert(sizeof(float) == 4);
        float values[9];
        std::memcpy(values, matrix.data(), sizeof values);
        m_x.iChangeProperty(m_display, deviceId, m_transformation, m_float, 32, XIPropModeReplace,
                            reinterpret_cast<unsigned char *>(values), 9);
        if (const int error = m_trap->take())
            return errorText(error);
        // A request without an error does not yet show which value the device holds, so the
        // property is read back and compared, within the tolerance of sameMatrix.
        const std::optional<Matrix> now = matrixProperty(deviceId, m_transformation);
        if (!now)
            return QStringLiteral("the device has no Coordinate Transformation Matrix any more");
        if (!sameMatrix(*now, matrix))
            return QStringLiteral("the device kept %1").arg(matrixText(*now));
        return {};
    }

private:
    // The same search serves both calls of outputArea: getResources decides whether the server's
    // present state is used or the outputs are probed first.
    std::optional<OutputArea> findOutput(const QString &name, decltype(&::XRRGetScreenResources) getResources)
    {
        // Compared as bytes with the output's full length, so "DP-1" does not match "DP-1-1".
        const QByteArray wanted = name.toUtf8();
        XRRScreenResources *resources = getResources(m_display, m_x.defaultRootWindow(m_display));
        if (!resources) {
            m_trap->take();
            return std::nullopt;
        }
        std::optional<OutputArea> area;
        for (int i = 0; i < resources->noutput && !area; ++i) {
            XRROutputInfo *output = m_x.rrGetOutputInfo(m_display, resources, resources->outputs[i]);
            // An output can vanish between the two requests; it is passed over, and its error is
            // dropped by the take() at the end.
            if (!output)
                continue;
            // As xinput finds an output: connected, with a CRTC, by its exact name.
            if (output->crtc && output->connection == RR_Connected && QByteArray(output->name, output->nameLen) == wanted) {
                if (XRRCrtcInfo *crtc = m_x.rrGetCrtcInfo(m_display, resources, output->crtc)) {
                    // The server's rotation bits go in unchanged, because the Rotation enum uses
                    // the protocol's values.
                    area = OutputArea{crtc->x, crtc->y, int(crtc->width), int(crtc->height), unsigned(crtc->rotation)};
                    m_x.rrFreeCrtcInfo(crtc);
                }
            }
            m_x.rrFreeOutputInfo(output);
        }
        m_x.rrFreeScreenResources(resources);
        m_trap->take();
        return area;
    }

    struct Property {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned char *data = nullptr;
    };

    // Reads up to lengthInWords 32-bit words of a device property; false when the device or property is
    // not there. The caller frees data.
    bool property(int deviceId, Atom name, long lengthInWords, Property &p)
    {
        if (name == 0)
            return false;
        unsigned long after = 0;
        // Any type is accepted here, so callers must check type, format and count before they use
        // data. What lies beyond lengthInWords is not read, and the count of the remaining bytes
        // is ignored.
        const Status status = m_x.iGetProperty(m_display, deviceId, name, 0, lengthInWords, False, AnyPropertyType, &p.type,
                                               &p.format, &p.items, &after, &p.data);
        const int error = m_trap->take();
        // Three signs of failure: the call's own status, an error caught by the trap, and type 0,
        // which is how the server reports a property the device does not have.
        if (status != Success || error != 0 || p.type == 0) {
            if (p.data)
                m_x.free(p.data);
            p.data = nullptr;
            return false;
        }
        return true;
    }

    std::optional<Matrix> matrixProperty(int deviceId, Atom name)
    {
        Property p;
        if (!property(deviceId, name, 9, p))
            return std::nullopt;
        std::optional<Matrix> matrix;
        // The copy below takes 36 bytes, so it is made only when exactly nine 32-bit items of type
        // FLOAT came back.
        if (p.type == m_float && p.format == 32 && p.items == 9) {
            Matrix m;
            std::memcpy(m.data(), p.data, sizeof(float) * 9);
            matrix = m;
        }
        m_x.free(p.data);
        return matrix;
    }

    std::vector<int> integerProperty(int deviceId, Atom name)
    {
        Property p;
        if (!property(deviceId, name, 4, p))
            return {};
        std::vector<int> values;
        // Four words were asked for, so there are at most four values. A property that exists but
        // is empty gives the same empty vector as a missing one.
        if (p.type == XA_INTEGER && p.format == 32) {
            values.resize(p.items);
            std::memcpy(values.data(), p.data, sizeof(qint32) * p.items);
        }
        m_x.free(p.data);
        return values;
    }

    QString stringProperty(int deviceId, Atom name)
    {
        Property p;
        if (!property(deviceId, name, 256, p))
            return {};
        // Format 8 counts bytes, and the text ends at the first NUL or at the last item:
        // "/dev/input/event5" stored with its NUL is 18 items and gives 17 characters.
        QString text;
        if (p.type == XA_STRING && p.format == 8)
            text = QString::fromLocal8Bit(reinterpret_cast<const char *>(p.data), int(qstrnlen(reinterpret_cast<const char *>(p.data), uint(p.items))));
        m_x.free(p.data);
        return text;
    }

    QString errorText(int code)
    {
        char text[256] = {};
        m_x.getErrorText(m_display, code, text, sizeof text);
        return QStringLiteral("X error %1 (%2)").arg(code).arg(QString::fromLocal8Bit(text));
    }

    const X11Library &m_x;
    Display *m_display;
    // Optional so that the constructor can start it and the destructor can end it at a chosen
    // moment, before the display closes.
    std::optional<ErrorTrap> m_trap;
    Atom m_float = 0;
    Atom m_transformation = 0;
    Atom m_deviceNode = 0;
    Atom m_libinputCalibration = 0;
    Atom m_evdevCalibration = 0;
    bool m_randrOutputs = false;
    bool m_randrMonitors = false;
};

} // namespace

// Writes whyNot only when it returns nullptr; the pointer itself must not be null.
std::unique_ptr<X11Input> openX11Input(QString *whyNot)
{
    const char *loadError = nullptr;
    const X11Library *x = x11Library(&loadError);
    if (!x) {
        *whyNot = QStringLiteral("The X libraries (libX11, libXi, libXrandr) could not be loaded (%1), so the frame cannot be "
                                 "mapped onto one screen; install them, or map it by hand with \"xinput map-to-output\".")
                      .arg(QString::fromLocal8Bit(loadError ? loadError : "unknown"));
        return nullptr;
    }
    Display *display = x->openDisplay(nullptr);
    if (!display) {
        *whyNot = QStringLiteral("The X display \"%1\" could not be opened, so the frame cannot be mapped onto one screen.")
                      .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
        return nullptr;
    }
    // From here on the object owns the display, so the return below closes it too. It keeps a
    // reference to the library table, which has to outlive it.
    auto input = std::make_unique<XlibInput>(*x, display);
    if (!input->hasXInput2()) {
        *whyNot = QStringLiteral("The X server of \"%1\" has no XInput 2, so the frame cannot be mapped onto one screen.")
                      .arg(input->displayName());
        return nullptr;
    }
    return input;
}

} // namespace platform::x11
