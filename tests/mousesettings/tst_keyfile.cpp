#include "platform/KeyFile.h"

#include <QTest>

class TestKeyFile : public QObject {
    Q_OBJECT

private slots:
    // Setting gtk-double-click-time=500 in [Settings].
    void setsEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty file") << QByteArray() << QByteArray("[Settings]\ngtk-double-click-time=500\n");
        QTest::newRow("entry rewritten in place, spaces and all")
            << QByteArray("[Settings]\na=1\n  gtk-double-click-time = 250\nb=2\n")
            << QByteArray("[Settings]\na=1\ngtk-double-click-time=500\nb=2\n");
        QTest::newRow("added at the end of the group, before the blank line")
            << QByteArray("# look\n[Settings]\ngtk-theme-name=Adwaita\n\n[Other]\nx=1\n")
            << QByteArray("# look\n[Settings]\ngtk-theme-name=Adwaita\ngtk-double-click-time=500\n\n[Other]\nx=1\n");
        QTest::newRow("group added after the others")
            << QByteArray("[Other]\ngtk-double-click-time=250\n")
            << QByteArray("[Other]\ngtk-double-click-time=250\n\n[Settings]\ngtk-double-click-time=500\n");
        QTest::newRow("last line without newline")
            << QByteArray("[Settings]\ngtk-theme-name=Adwaita")
            << QByteArray("[Settings]\ngtk-theme-name=Adwaita\ngtk-double-click-time=500\n");
        QTest::newRow("rewritten last line keeps its missing newline")
            << QByteArray("[Settings]\ngtk-double-click-time=250") << QByteArray("[Settings]\ngtk-double-click-time=500");
        QTest::newRow("every entry of the group's sections, no other")
            << QByteArray("[Settings]\ngtk-double-click-time=1\n[Other]\ngtk-double-click-time=2\n[Settings]\n"
                          "gtk-double-click-time=3\n")
            << QByteArray("[Settings]\ngtk-double-click-time=500\n[Other]\ngtk-double-click-time=2\n[Settings]\n"
                          "gtk-double-click-time=500\n");
        QTest::newRow("added to the last section of the group")
            << QByteArray("[Settings]\na=1\n[Other]\nb=2\n[Settings]\nc=3\n")
            << QByteArray("[Settings]\na=1\n[Other]\nb=2\n[Settings]\nc=3\ngtk-double-click-time=500\n");
        QTest::newRow("comments, look-alike keys and localized keys are left")
            << QByteArray("[Settings]\n#gtk-double-click-time=1\ngtk-double-click-time-x=2\ngtk-double-click-time[de]=3\n")
            << QByteArray("[Settings]\n#gtk-double-click-time=1\ngtk-double-click-time-x=2\ngtk-double-click-time[de]=3\n"
                          "gtk-double-click-time=500\n");
        QTest::newRow("a header-only group at the end") << QByteArray("[Settings]\n")
                                                        << QByteArray("[Settings]\ngtk-double-click-time=500\n");
    }
    void setsEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        const QByteArray written = platform::keyfile::withValue(content, "Settings", "gtk-double-click-time", "500");
        QCOMPARE(written, expected);
        QCOMPARE(platform::keyfile::value(written, "Settings", "gtk-double-click-time"), std::optional<QByteArray>("500"));
    }

    void readsEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected"); // null: no value
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("spaces around") << QByteArray("[KDE]\n DoubleClickInterval = 400 \n") << QByteArray("400");
        QTest::newRow("the last entry counts") << QByteArray("[KDE]\nDoubleClickInterval=1\n[KDE]\nDoubleClickInterval=2\n")
                                               << QByteArray("2");
        QTest::newRow("other group") << QByteArray("[General]\nDoubleClickInterval=400\n") << QByteArray();
        QTest::newRow("before any group") << QByteArray("DoubleClickInterval=400\n[KDE]\n") << QByteArray();
        QTest::newRow("empty value") << QByteArray("[KDE]\nDoubleClickInterval=\n") << QByteArray("");
    }
    void readsEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        const std::optional<QByteArray> found = platform::keyfile::value(content, "KDE", "DoubleClickInterval");
        QCOMPARE(found.has_value(), !expected.isNull());
        if (found)
            QCOMPARE(*found, expected);
    }
};

QTEST_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
