#pragma once

#include "controller/Frames.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class DesktopShell;
class FormUi;
class QPushButton;
class QScreen;
class QTimer;
struct ScreenRect;

namespace platform {
class Platform;
struct DesktopScreen;
}
namespace controller {
struct Controller;
enum class Unmatched;
}
struct ProgramState;

namespace packets {
// As controller/Packets.h has it; a file that includes both fails to compile should they part.
using Packet = std::array<quint8, 64>;
}

// The main window: a column of buttons, one per feature, and the state the features share.
class Form : public QWidget {
    Q_OBJECT

public:
    // The window reaches the system through host and the desktop through desktop; state outlives it.
    Form(platform::Platform &host, DesktopShell &desktop, ProgramState &state, QWidget *parent = nullptr);
    ~Form() override;

    // Touches of the current calibration in device units; entry k is the k-th accepted touch.
    std::array<QPointF, 16> measuredPoints{};

    // Whether settings.ini turned tray mode on: a tray icon, the autostart and "Hide to tray".
    bool trayMode() const { return systray != 0; }

    // What the process keeps beyond this window.
    ProgramState &programState() const { return state; }

    void collectScreens(QList<ScreenRect> &list) const;
    void placeOnScreen(const ScreenRect &screen);
    std::optional<int> findWindowScreen(const QList<ScreenRect> &list) const;

public slots:
    void showWindow();
    void hideWindow();
    void exitWindow();
    void msgClicked();
    void activeWindow(QSystemTrayIcon::ActivationReason e);
    void StartCalibrate_4_1();
    void StartCalibrate_4_2();
    void StartCalibrate_5_1();
    void StartCalibrate_5_2();
    void StartCalibrate_6_1();
    void StartCalibrate_6_2();
    void StartCalibrate_16_1();
    void StartCalibrate_16_2();
    void onButtonClear();
    void onButtonExit();
    void onButtonChange();
    void onButtonDblClick();
    void onButtonScreen();

protected:
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The command cycle of every controller command. beginCommand releases the previous controller
    // objects, opens the controllers into frames and writes the first packet to each one wanted; it
    // returns how many took it, and when none did it shows the one "No device found" warning.
    // sendTo writes a further packet to one of them. endCommand closes the controllers; every path of a
    // command ends with it.
    int beginCommand(const packets::Packet &first, const controller::FrameFilter &wanted = {});
    bool sendTo(controller::Controller &frame, const packets::Packet &packet);
    void endCommand();
    // The frame whose touches land on the window's screen, as this start's calibration on that screen
    // found it, else as the record of frames' screens keeps it (every start maps it there); an empty
    // filter when neither tells.
    controller::FrameFilter windowScreenFrame() const;
    // The text of a command's box: as it stands with one frame, and with several, how many it reached.
    QString reachedText(const QString &done, int reached, bool byScreen) const;

    // Maps every present frame the record of frames' screens knows onto its screen, where that screen is
    // present and the desktop needs telling; each on velmira.mapping, with the occasion.
    // False when a frame the record knows was present but not mapped (the desktop may not have taken
    // a frame just plugged in yet).
    bool restoreMappings(const QString &occasion);
    // In tray mode: restores the mappings when the screens change (after they have settled) and, on
    // the tray timer's tick, when the list of HID interfaces changes (a frame plugged in).
    void watchScreensForMapping();
    void watchScreenGeometry(QScreen *screen);
    void watchFrameList();
    // Maps frame onto the run's screen before its targets; false when the user chose not to go on
    // (a Windows frame assigned to another monitor, whose set-up the user may start instead).
    bool mapForRun(const controller::FrameIdentity &frame, const platform::DesktopScreen &screen,
                   const std::vector<platform::DesktopScreen> &screens, QString &failure);
    // The frame among the opened ones that the record or this start's calibrations put on screen, or,
    // when every other frame is known to be on another screen, the one left; nothing when neither tells.
    std::optional<size_t> knownFrameFor(const platform::DesktopScreen &screen, const QRect &rect,
                                        const std::vector<platform::DesktopScreen> &screens) const;

    // After a successful write: the record keeps the frame's screen for the next start.
    void rememberFrameScreen(const controller::FrameIdentity &frame, const platform::DesktopScreen &screen);

    void createTrayIcon();
    void setUpTrayMode();
    // Hides the window to the tray, or minimises it when no notification area is there to bring it
    // back from.
    void hideToTray(const QString &balloonTitle);
    // On each tick of the tray mode's timer, keeps a hidden window reachable. A hidden start before
    // any notification area is there stays hidden until one appears, and is shown minimised when none
    // has after a while; a window hidden in a tray that has gone for good (its host crashed, was killed
    // or replaced) is shown minimised, so the taskbar still reaches it.
    void watchTray();
    // The balloon of a hidden start, saying where the window is.
    void showHiddenStartBalloon();
    // Every balloon goes through the desktop shell, for its display time of 10 s.
    void showTrayBalloon(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon kind);
    void runCalibration(int pointCount, int layoutMode, const QPointF *targets);

    platform::Platform &host;
    DesktopShell &desktop;
    ProgramState &state;
    QList<QPushButton *> caliButtons;
    std::unique_ptr<FormUi> ui;
    int systray = 0;
    int caliModeSelect = 0;
    QSystemTrayIcon *trayIcon = nullptr;
    bool hiddenInTray = false;   // hidden while a tray was there to bring the window back from
    qint64 trayGoneSinceMs = -1; // when the watch first missed that tray; -1 while it is there
    qint64 trayAwaitedSinceMs = -1; // a hidden start waiting for its first tray: since when; else -1
    std::vector<controller::Controller> frames;
    QTimer *remapTimer = nullptr;  // tray mode: the screens changed, the mappings are restored when it fires
    QStringList lastInterfacePaths; // tray mode: the HID interfaces at the last tick, to see a frame plugged in
    bool interfacesListed = false;
    bool recordKnowsFrames = false; // the record of frames' screens had an entry when last read
    int pluggedRestoresLeft = 0;    // a frame was plugged in: attempts left to map it back
    int ticksToPluggedRestore = 0;  // ticks of the tray timer until the next attempt
};
