#include "platform/LinuxPlatform.h"

#include <QTest>

using platform::MappingDesktop;

// Which desktop's mechanism maps a frame onto a screen, from the session's variables.
class TestMappingDesktop : public QObject {
    Q_OBJECT

private slots:
    void mappingDesktop_data()
    {
        QTest::addColumn<QByteArray>("currentDesktop");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<MappingDesktop>("expected");
        QTest::newRow("GNOME on Wayland") << QByteArray("GNOME") << QByteArray("wayland") << true << true << MappingDesktop::Gnome;
        // mutter sets the X devices' matrix from its own key and would undo one set beside it.
        QTest::newRow("GNOME on X11") << QByteArray("GNOME") << QByteArray("x11") << false << true << MappingDesktop::Gnome;
        QTest::newRow("Ubuntu's GNOME") << QByteArray("ubuntu:GNOME") << QByteArray("wayland") << true << true
                                        << MappingDesktop::Gnome;
        QTest::newRow("GNOME Classic, lower case") << QByteArray("gnome-classic:gnome") << QByteArray("x11") << false << true
                                                   << MappingDesktop::Gnome;
        QTest::newRow("Plasma on Wayland") << QByteArray("KDE") << QByteArray("wayland") << true << true << MappingDesktop::Kde;
        QTest::newRow("Plasma on Wayland, no session type")
            << QByteArray("KDE") << QByteArray() << true << true << MappingDesktop::Kde;
        // KWin on X11 leaves the input devices to the X server.
        QTest::newRow("Plasma on X11") << QByteArray("KDE") << QByteArray("x11") << false << true << MappingDesktop::X11;
        QTest::newRow("Xfce") << QByteArray("XFCE") << QByteArray("x11") << false << true << MappingDesktop::X11;
        QTest::newRow("a bare X server") << QByteArray() << QByteArray() << false << true << MappingDesktop::X11;
        // An X11 session that sees a Wayland socket is still an X11 session.
        QTest::newRow("X11 session, a Wayland socket") << QByteArray("XFCE") << QByteArray("x11") << true << true
                                                       << MappingDesktop::X11;
        // On another compositor the program's X server is Xwayland, whose devices map nothing.
        QTest::newRow("sway") << QByteArray("sway") << QByteArray("wayland") << true << true << MappingDesktop::None;
        QTest::newRow("a text console") << QByteArray() << QByteArray("tty") << false << false << MappingDesktop::None;
        QTest::newRow("a GNOME-like name is not GNOME")
            << QByteArray("GNOMEish") << QByteArray("wayland") << true << false << MappingDesktop::None;
    }
    void mappingDesktop()
    {
        QFETCH(QByteArray, currentDesktop);
        QFETCH(QByteArray, sessionType);
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        QFETCH(MappingDesktop, expected);
        QCOMPARE(platform::mappingDesktop(currentDesktop, sessionType, wayland, x11), expected);
    }
};

QTEST_APPLESS_MAIN(TestMappingDesktop)
#include "tst_mapping_desktop.moc"
