// Pointer input needs the Windows 8 declarations.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0602
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#if !defined(WINVER) || WINVER < 0x0602
#undef WINVER
#define WINVER 0x0602
#endif
#include <windows.h>

#include "platform/hid/HidDeviceNames.h"
#include "platform/WindowsPlatform.h"
#include "platform/screens/WindowsDigitizers.h"
#include "platform/screens/WindowsMapping.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>


namespace platform {

namespace {

// Every pointer message names the device it came from: the touch digitizer's collection, whose device
// instance is the one of the frame's vendor collection.
class PointerSourceWatch : public TouchSourceWatch, public QAbstractNativeEventFilter {
public:
    explicit PointerSourceWatch(QStringList paths) : m_paths(std::move(paths))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PointerSourceWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    std::optional<int> currentSource() override { return m_source; }
    std::optional<std::pair<double, double>> currentFramePosition() override { return m_position; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_POINTERDOWN && msg->message != WM_POINTERUPDATE && msg->message != WM_POINTERUP)
            return false;
        POINTER_INFO info = {};
        // A message whose pointer Windows no longer knows tells nothing: no answer rather than the last one.
        if (!GetPointerInfo(GET_POINTERID_WPARAM(msg->wParam), &info) || !info.sourceDevice) {
            m_source.reset();
            m_position.reset();
            return false;
        }
        // The pointers of a mouse come from no frame either.
        if (info.pointerType != PT_TOUCH && info.pointerType != PT_PEN) {
            m_source.reset();
            m_position.reset();
            return false;
        }
        const QString name = windowsRawInputDeviceName(info.sourceDevice);
        if (name.isEmpty()) {
            m_source.reset();
            m_position.reset();
            return false;
        }
        m_source = windowsSameDevice(name, m_paths);
        // Where the frame itself put the touch, before Windows mapped it onto a monitor: the raw
        // location in the digitizer's own range.
        m_position.reset();
        if (m_source) {
            if (const std::optional<WindowsRect> range = windowsPointerDeviceRange(info.sourceDevice))
                m_position = windowsFramePosition(int(info.ptHimetricLocationRaw.x), int(info.ptHimetricLocationRaw.y), *range);
        }
        return false; // Qt makes its touch events from the message as ever
    }

private:
    QStringList m_paths;
    std::optional<int> m_source;
    std::optional<std::pair<double, double>> m_position;
};

} // namespace

std::unique_ptr<TouchSourceWatch> WindowsPlatform::watchTouchSources(const QStringList &paths)
{
    if (!QCoreApplication::instance())
        return nullptr;
    return std::make_unique<PointerSourceWatch>(paths);
}

} // namespace platform
