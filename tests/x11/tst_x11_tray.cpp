#include "FormFixture.h"

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// The fake system, but balloons go to the real notification area as well as into the record.
class RealBalloonPlatform : public platform::FakePlatform {
public:
    void showBalloon(QSystemTrayIcon &icon, const QString &title, const QString &text,
                     QSystemTrayIcon::MessageIcon kind, int milliseconds) override
    {
        FakePlatform::showBalloon(icon, title, text, kind, milliseconds);
        Platform::showBalloon(icon, title, text, kind, milliseconds);
    }
};

// The visible top-level widget, other than the main window, that shows the text: Qt's own balloon
// when the tray has no notification service.
QWidget *balloonShowing(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || qobject_cast<Form *>(widget))
            continue;
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            if (label->text() == text)
                return widget;
        }
    }
    return nullptr;
}

} // namespace

// On a real X server with a real tray: the icon is embedded and balloons are drawn at it.
class TestX11Tray : public QObject {
    Q_OBJECT

private slots:
    void iconSitsInTheTrayAndBalloonsShow()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

        RealBalloonPlatform host;
        host.writeSettings("[config]\nsystray=1\n");
        Form form(host);
        auto *icon = form.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        // Embedded: the tray gave the icon a place on the screen, at the bottom right where it sits.
        const auto inTheTray = [icon] {
            const QRect g = icon->geometry();
            return g.width() > 0 && g.center().x() > 1920 - 200 && g.center().y() > 1080 - 40;
        };
        QTRY_VERIFY_WITH_TIMEOUT(inTheTray(), 10000);
        QVERIFY(!form.isVisible());

        form.hideWindow();
        QCOMPARE(host.balloons.size(), size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(balloonShowing(QStringLiteral("Click to open main window.")), 5000);
        QWidget *balloon = balloonShowing(QStringLiteral("Click to open main window."));
        QVERIFY(balloon->findChildren<QLabel *>().size() >= 2);
        bool titled = false;
        for (const QLabel *label : balloon->findChildren<QLabel *>())
            titled = titled || label->text().contains(QStringLiteral("Touchscreeb info"));
        QVERIFY(titled);
        // Near the icon it belongs to.
        QVERIFY(balloon->geometry().adjusted(-60, -60, 60, 60).intersects(icon->geometry()));
    }
};

QTEST_MAIN(TestX11Tray)
#include "tst_x11_tray.moc"
