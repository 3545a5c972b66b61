/*
 * Drives a Form over two screens, 1920x1080 at the origin and 1280x1024 to its right, and checks
 * where pushButton_Screen and the Return key put it. Each test makes a fresh FormFixture, so no
 * position carries over to the next. A window whose corner lies on no screen starts the round
 * again at the first.
 */
#include "FormFixture.h"
#include "mainwindow/Placement.h"

#include <QGuiApplication>
#include <QTest>

class TestFormTwoScreens : public QObject {
    Q_OBJECT

private slots:
    void screensAreListedInDesktopOrder()
    {
        FormFixture f;
        Form &form = f.make();
        QList<ScreenRect> screens{{1, 2, 3, 4}}; // emptied first
        form.collectScreens(screens);
        QCOMPARE(screens, (QList<ScreenRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));
    }

    void stepsThroughAndWraps()
    {
        FormFixture f;
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pos(), QPoint(770, 212));
        QTest::mouseClick(f.button("pushButton_Screen"), Qt::LeftButton);
        QCOMPARE(form.pos(), QPoint(2370, 191));
        QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }

    void cornerOnNoScreenGoesToTheFirst_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::newRow("left edge of the second screen") << QPoint(1920, 300);
        QTest::newRow("off every screen") << QPoint(4000, 2000);
    }
    void cornerOnNoScreenGoesToTheFirst()
    {
        QFETCH(QPoint, corner);
        FormFixture f;
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Put the inner corner, the one the screen test looks at, exactly there.
        form.move(corner - (form.geometry().topLeft() - form.pos()));
        QCOMPARE(form.geometry().topLeft(), corner);
        QList<ScreenRect> screens;
        form.collectScreens(screens);
        // The position after the click can't settle this for the edge at x = 1920: had it counted
        // as the second screen, the wrap would lead to (770, 212) as well.
        QVERIFY(!form.findWindowScreen(screens));
        QTest::mouseClick(f.button("pushButton_Screen"), Qt::LeftButton);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }
};

QTEST_MAIN(TestFormTwoScreens)
#include "tst_form_two_screens.moc"
