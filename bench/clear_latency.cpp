// Time from a click on "Remove Calibration" to the clear report reaching a fake controller, with the
// confirmation answered at once. The time the confirmation box waits for its answer is not counted,
// and neither are the settle waits the command requests (the fake system records them, nobody waits).
// Prints "latency_us=N confirm_us=N command_us=N first_click_us=N required_sleep_ms=N": latency is
// confirm (click to the box being shown) plus command (answer to the report on the wire).
#include "FakeDesktopShell.h"
#include "FakePlatform.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <numeric>

namespace {

QElapsedTimer clock_;

// Notes when the clear report reaches the device.
class TimedHid : public platform::FakeHidBackend {
public:
    qint64 clearWrittenNs = -1;

    bool write(platform::HidHandle handle, const quint8 *data, quint32 length, quint32 *written) override
    {
        const bool ok = FakeHidBackend::write(handle, data, length, written);
        if (ok && clearWrittenNs < 0 && length >= 3 && data[0] == 0x06 && data[1] == 0x55 && data[2] == 0x88)
            clearWrittenNs = clock_.nsecsElapsed();
        return ok;
    }
};

class TimedPlatform : public platform::FakePlatform {
public:
    TimedHid timedHid;
    platform::HidBackend &hid() override { return timedHid; }
};

// Answers every message box as soon as it is up: Yes to the question, Ok to the rest.
class Answerer : public QObject {
public:
    qint64 confirmShownNs = -1;
    qint64 confirmAnsweredNs = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            const bool question = box->button(QMessageBox::Yes) != nullptr;
            if (question && confirmShownNs < 0)
                confirmShownNs = clock_.nsecsElapsed();
            // Answered from the box's own event loop, once it runs.
            QTimer::singleShot(0, box, [this, box, question] {
                if (question) {
                    confirmAnsweredNs = clock_.nsecsElapsed();
                    box->button(QMessageBox::Yes)->click();
                } else if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                }
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TimedPlatform host;
    host.timedHid.addController(64);

    FakeDesktopShell shell;
    ProgramState state;
    Form form(host, shell, state);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "bench_clear_latency: the window was not exposed\n");
        return 2;
    }
    auto *clear = form.findChild<QPushButton *>(QStringLiteral("pushButton_Clear"));
    if (!clear) {
        std::fprintf(stderr, "bench_clear_latency: no Remove Calibration button\n");
        return 2;
    }

    Answerer answerer;
    app.installEventFilter(&answerer);
    clock_.start();

    // The first click of a process also pays the toolkit's one-time loading (the icon theme behind the
    // message box icon, the fonts of its rich text); it is reported apart, the second click is the figure.
    qint64 latencyNs[2] = {};
    qint64 confirmNs = 0, commandNs = 0;
    for (qint64 &latency : latencyNs) {
        host.timedHid.clearWrittenNs = answerer.confirmShownNs = answerer.confirmAnsweredNs = -1;
        const qint64 clickedNs = clock_.nsecsElapsed();
        QTest::mouseClick(clear, Qt::LeftButton);
        if (host.timedHid.clearWrittenNs < 0 || answerer.confirmShownNs < 0 || answerer.confirmAnsweredNs < 0) {
            std::fprintf(stderr, "bench_clear_latency: the clear report did not reach the device\n");
            return 2;
        }
        confirmNs = answerer.confirmShownNs - clickedNs;
        commandNs = host.timedHid.clearWrittenNs - answerer.confirmAnsweredNs;
        latency = confirmNs + commandNs;
    }
    // Nothing waited for them here; on the real system they come on top.
    const int requiredSleepMs = std::accumulate(host.sleeps.begin(), host.sleeps.end(), 0) / 2;
    std::printf("latency_us=%lld confirm_us=%lld command_us=%lld first_click_us=%lld required_sleep_ms=%d\n",
                latencyNs[1] / 1000, confirmNs / 1000, commandNs / 1000, latencyNs[0] / 1000, requiredSleepMs);
    return 0;
}
