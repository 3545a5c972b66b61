/*
 * Checks session::platformFor with a table: a row gives the session type, the Wayland display, the
 * user's own choice and the program arguments, and one test function compares the answer. Rows
 * that point to Wayland and carry no choice expect a list with xcb first; the others expect no
 * answer.
 */
#include "app/SessionPlatform.h"

#include <QTest>

// Which Qt platform the program asks for, from the session and the user's own choice.
class TestSessionPlatform : public QObject {
    Q_OBJECT

private slots:
    void platformFor_data()
    {
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("chosen");
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<QByteArray>("expected"); // empty: left as it is
        const QList<QByteArray> none;
        // Qt tries the platforms of such a list from left to right, so xcb is preferred and
        // wayland is the fallback.
        QTest::newRow("wayland session") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << none
                                         << QByteArray("xcb;wayland");
        // An argument that names no platform must not count as a choice, unlike the -platform rows
        // below.
        QTest::newRow("wayland session, -bg") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
                                              << QList<QByteArray>{"-bg"} << QByteArray("xcb;wayland");
        // With an empty session type the display alone decides; "nothing known" is the same row
        // without it.
        QTest::newRow("no session type, a Wayland display")
            << QByteArray() << QByteArray("wayland-0") << QByteArray() << none << QByteArray("xcb;wayland");
        QTest::newRow("x11 session") << QByteArray("x11") << QByteArray() << QByteArray() << none << QByteArray();
        // An X11 session that happens to see a Wayland socket is still an X11 session.
        QTest::newRow("x11 session, a Wayland display")
            << QByteArray("x11") << QByteArray("wayland-0") << QByteArray() << none << QByteArray();
        QTest::newRow("text console") << QByteArray("tty") << QByteArray() << QByteArray() << none << QByteArray();
        QTest::newRow("nothing known") << QByteArray() << QByteArray() << QByteArray() << none << QByteArray();
        QTest::newRow("user chose wayland") << QByteArray("wayland") << QByteArray("wayland-0")
                                            << QByteArray("wayland") << none << QByteArray();
        QTest::newRow("user chose offscreen") << QByteArray("wayland") << QByteArray("wayland-0")
                                              << QByteArray("offscreen") << none << QByteArray();
        // The chosen column is empty here, so the argument alone has to suppress the list.
        QTest::newRow("-platform argument") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
                                            << QList<QByteArray>{"-platform", "wayland"} << QByteArray();
        QTest::newRow("--platform argument") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray()
                                             << QList<QByteArray>{"--platform", "wayland"} << QByteArray();
    }
    void platformFor()
    {
        QFETCH(QByteArray, sessionType);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, chosen);
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(QByteArray, expected);
        // No value and an empty value both become an empty array, so rows that expect nothing
        // accept either.
        QCOMPARE(session::platformFor(sessionType, waylandDisplay, chosen, arguments).value_or(QByteArray()), expected);
    }
};

QTEST_APPLESS_MAIN(TestSessionPlatform)
#include "tst_session_platform.moc"
