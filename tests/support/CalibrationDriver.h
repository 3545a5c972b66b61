#pragma once

#include "calibration/Dialog.h"
#include "controller/Packets.h"

#include "FormFixture.h"
#include "ModalBoxes.h"
#include "ShowEvents.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

// Plays the user of a calibration run: once the modal target dialog is up, runs the script on it.
class DialogDriver : public QObject {
public:
    using Script = std::function<void(Dialog &)>;

    explicit DialogDriver(Script script) : m_script(std::move(script)) {}

    int dialogsSeen = 0;
    QRect geometry;          // of the dialog, as the script began
    bool fullScreen = false;
    bool scriptLeftItOpen = false;

private:
    void poll(Dialog &modal)
    {
        Dialog *dialog = &modal;
        if (dialog == m_current)
            return;
        if (!dialog->windowHandle() || !dialog->windowHandle()->isExposed()) {
            if (++m_waits > 1000) // never exposed: leave rather than hang the test
                dialog->reject();
            return;
        }
        m_current = dialog;
        m_waits = 0;
        ++dialogsSeen;
        geometry = dialog->geometry();
        fullScreen = dialog->isFullScreen();
        m_script(*dialog);
        // A script that stopped early must not leave the run waiting for ever.
        if (dialog->isVisible()) {
            scriptLeftItOpen = true;
            dialog->reject();
        }
    }

    Script m_script;
    Dialog *m_current = nullptr;
    int m_waits = 0;
    ModalPoller<Dialog> m_poller{[this](Dialog &dialog) { poll(dialog); }};
};

// How many controller handles were open, and how many writes had been tried, whenever a message box
// came up.
struct BoxWatch {
    explicit BoxWatch(platform::FakeHidBackend &hid)
        : recorder(
              [this, &hid](QMessageBox &) {
                  openHandles.push_back(hid.openHandles());
                  writesTried.push_back(int(hid.allAttempts().size()));
              },
              true)
    {
    }
    std::vector<int> openHandles;
    std::vector<int> writesTried;
    ShowRecorder<QMessageBox> recorder;
};

inline void tapAt(Dialog &dialog, QPoint at)
{
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, at);
}

inline QPushButton *dialogButton(Dialog &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QLatin1String(name));
}

// Settings that show the 5- and 16-point buttons.
inline QByteArray calibrationSettings() { return QByteArray("[config]\nsystray=0\ncaliModeSelect=136\n"); }

inline QByteArray hexOf(const QByteArray &bytes, int count) { return bytes.left(count).toHex(' ').toUpper(); }

// Where a 1920 x 1080 dialog draws the five targets of the 5-point run.
inline const QList<QPoint> FiveTargets{{288, 162}, {1632, 162}, {1632, 918}, {288, 918}, {288, 540}};

// A script that taps each point in turn, then clicks "Save".
inline DialogDriver::Script tapThenSave(QList<QPoint> touches)
{
    return [touches](Dialog &d) {
        for (const QPoint &t : touches)
            tapAt(d, t);
        QTest::mouseClick(dialogButton(d, "pushButton_Save"), Qt::LeftButton);
    };
}

// The report a packet makes on a controller whose output report is 64 bytes long.
inline QByteArray wire(const packets::Packet &packet)
{
    QByteArray report(64, '\0');
    report[0] = char(packets::ReportId);
    for (int i = 0; i < 63; ++i)
        report[i + 1] = char(packet[size_t(i)]);
    return report;
}
