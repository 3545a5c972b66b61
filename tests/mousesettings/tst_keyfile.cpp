/*
 * Feeds key file text held in memory to platform::keyfile and compares the bytes and values that
 * come back; no file on disk is involved. withValue() returns the text with one entry set, value()
 * reads one entry, and kconfigLookup() reads it through a list of texts with their locks. The
 * tests that set an entry from rows also read it back, so writer and reader must agree. The plain
 * rules come first, then those of the KConfig dialect, ending with its escapes and nested groups.
 */
#include "platform/files/KeyFile.h"

#include <QTest>

// Expected texts are whole files, so a lost comment, a moved blank line or a changed neighbour
// fails the case just as a wrong value does.
class TestKeyFile : public QObject {
    Q_OBJECT

private slots:
    // Setting gtk-double-click-time=500 in [Settings].
    void setsEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty file") << QByteArray() << QByteArray("[Settings]\ngtk-double-click-time=500\n");
        // Only the entry's own line is normalised: its indent and the spaces around '=' go, while
        // its place between a and b stays.
        QTest::newRow("entry rewritten in place, spaces and all")
            << QByteArray("[Settings]\na=1\n  gtk-double-click-time = 250\nb=2\n")
            << QByteArray("[Settings]\na=1\ngtk-double-click-time=500\nb=2\n");
        // The new line goes after the group's last entry, so the blank line still separates the
        // group from [Other].
        QTest::newRow("added at the end of the group, before the blank line")
            << QByteArray("# look\n[Settings]\ngtk-theme-name=Adwaita\n\n[Other]\nx=1\n")
            << QByteArray("# look\n[Settings]\ngtk-theme-name=Adwaita\ngtk-double-click-time=500\n\n[Other]\nx=1\n");
        // The same key under [Other] does not count and keeps 250. A blank line is put before the
        // new group; the empty file above gets none.
        QTest::newRow("group added after the others")
            << QByteArray("[Other]\ngtk-double-click-time=250\n")
            << QByteArray("[Other]\ngtk-double-click-time=250\n\n[Settings]\ngtk-double-click-time=500\n");
        // The missing newline has to be supplied first, or the new entry would run on from
        // "Adwaita".
        QTest::newRow("last line without newline")
            << QByteArray("[Settings]\ngtk-theme-name=Adwaita")
            << QByteArray("[Settings]\ngtk-theme-name=Adwaita\ngtk-double-click-time=500\n");
        QTest::newRow("rewritten last line keeps its missing newline")
            << QByteArray("[Settings]\ngtk-double-click-time=250") << QByteArray("[Settings]\ngtk-double-click-time=500");
        // Both 1 and 3 become 500. The last entry is the one read, so changing only the first
        // would leave 3 in effect.
        QTest::newRow("every entry of the group's sections, no other")
            << QByteArray("[Settings]\ngtk-double-click-time=1\n[Other]\ngtk-double-click-time=2\n[Settings]\n"
                          "gtk-double-click-time=3\n")
            << QByteArray("[Settings]\ngtk-double-click-time=500\n[Other]\ngtk-double-click-time=2\n[Settings]\n"
                          "gtk-double-click-time=500\n");
        // One entry is added, after c=3, and the earlier section stays as it was.
        QTest::newRow("added to the last section of the group")
            << QByteArray("[Settings]\na=1\n[Other]\nb=2\n[Settings]\nc=3\n")
            << QByteArray("[Settings]\na=1\n[Other]\nb=2\n[Settings]\nc=3\ngtk-double-click-time=500\n");
        // None of the three lines is the entry itself, so a fourth is added and they keep their
        // values.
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
        // No dialect is passed, so this covers the default rules; kconfigMarks() passes
        // Dialect::KConfig.
        const QByteArray written = platform::keyfile::withValue(content, "Settings", "gtk-double-click-time", "500");
        QCOMPARE(written, expected);
        QCOMPARE(platform::keyfile::value(written, "Settings", "gtk-double-click-time"), std::optional<QByteArray>("500"));
    }

    void readsEntry_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Null and empty differ here: QByteArray() expects no entry, QByteArray("") an entry whose
        // value is empty.
        QTest::addColumn<QByteArray>("expected"); // null: no value
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("spaces around") << QByteArray("[KDE]\n DoubleClickInterval = 400 \n") << QByteArray("400");
        QTest::newRow("the last entry counts") << QByteArray("[KDE]\nDoubleClickInterval=1\n[KDE]\nDoubleClickInterval=2\n")
                                               << QByteArray("2");
        QTest::newRow("other group") << QByteArray("[General]\nDoubleClickInterval=400\n") << QByteArray();
        // The entry stands above the first header and so belongs to no group, although [KDE]
        // follows.
        QTest::newRow("before any group") << QByteArray("DoubleClickInterval=400\n[KDE]\n") << QByteArray();
        QTest::newRow("empty value") << QByteArray("[KDE]\nDoubleClickInterval=\n") << QByteArray("");
    }
    void readsEntry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        const std::optional<QByteArray> found = platform::keyfile::value(content, "KDE", "DoubleClickInterval");
        // Presence is checked apart from the text, because QByteArray compares null and empty as
        // equal. isEmpty() here would make the "empty value" row expect no entry.
        QCOMPARE(found.has_value(), !expected.isNull());
        if (found)
            QCOMPARE(*found, expected);
    }

    // KDE's marks: the group and the entry are found under them, and the file keeps them.
    void kconfigMarks_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // [KDE][Sub] is not taken for [KDE], so its 300 stays and a new [KDE] group is added.
        QTest::newRow("nested group is another group")
            << QByteArray("[KDE][Sub]\nDoubleClickInterval=300\n")
            << QByteArray("[KDE][Sub]\nDoubleClickInterval=300\n\n[KDE]\nDoubleClickInterval=500\n");
        QTest::newRow("translation is another entry")
            << QByteArray("[KDE]\nDoubleClickInterval[de]=300\n")
            << QByteArray("[KDE]\nDoubleClickInterval[de]=300\nDoubleClickInterval=500\n");
        // The [$e] mark goes together with the command it applied to, leaving a literal 500.
        QTest::newRow("expanded entry rewritten plain")
            << QByteArray("[KDE]\nDoubleClickInterval[$e]=$(echo 400)\nSingleClick=false\n")
            << QByteArray("[KDE]\nDoubleClickInterval=500\nSingleClick=false\n");
        // A deleted entry has a mark but no '='. Its line is replaced, so no deletion remains
        // beside the new value.
        QTest::newRow("deleted entry set again")
            << QByteArray("[KDE]\nDoubleClickInterval[$d]\n") << QByteArray("[KDE]\nDoubleClickInterval=500\n");
        // The header is matched without its outer spaces but written back with them; only the
        // entry line is normalised.
        QTest::newRow("spaces around the header")
            << QByteArray(" [KDE] \nDoubleClickInterval = 400\n") << QByteArray(" [KDE] \nDoubleClickInterval=500\n");
    }
    void kconfigMarks()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        using platform::keyfile::Dialect;
        const QByteArray written = platform::keyfile::withValue(content, "KDE", "DoubleClickInterval", "500", Dialect::KConfig);
        QCOMPARE(written, expected);
        QCOMPARE(platform::keyfile::value(written, "KDE", "DoubleClickInterval", Dialect::KConfig),
                 std::optional<QByteArray>("500"));
        // The lookup through a list, here of one text, must find the same value as value() does.
        QCOMPARE(platform::keyfile::kconfigLookup({written}, "KDE", "DoubleClickInterval").value,
                 std::optional<QByteArray>("500"));
    }

    // What KConfig reads from the machine's files and the user's, and whether an admin's lock stands.
    void kconfigCascade_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("expected"); // null: no value
        QTest::addColumn<bool>("locked");
        QTest::newRow("user over machine") << QByteArray("[KDE]\nDoubleClickInterval=300\n")
                                           << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("500") << false;
        QTest::newRow("machine alone") << QByteArray("[KDE]\nDoubleClickInterval=300\n") << QByteArray()
                                       << QByteArray("300") << false;
        // The lock on the machine's group makes the user's 500 count for nothing, so 400 stands.
        QTest::newRow("group locked") << QByteArray("[KDE][$i]\nDoubleClickInterval=400\n")
                                      << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("400") << true;
        // The lock holds for entries the machine's file does not set: the user's 500 is ignored
        // and no value is left.
        QTest::newRow("group locked without the entry") << QByteArray("[KDE][$i]\nSingleClick=true\n")
                                                        << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray()
                                                        << true;
        QTest::newRow("entry locked") << QByteArray("[KDE]\nDoubleClickInterval[$i]=400\n")
                                      << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("400") << true;
        // A [$i] line above the first group locks the whole file's settings, so KDE counts as
        // locked though the file never names it.
        QTest::newRow("whole file locked") << QByteArray("[$i]\n[General]\nx=1\n") << QByteArray() << QByteArray() << true;
        // A lock does not shut out values in its own file: 300 is still read, and the entry is
        // reported as locked.
        QTest::newRow("user file locks its own group") << QByteArray() << QByteArray("[KDE][$i]\nDoubleClickInterval=300\n")
                                                       << QByteArray("300") << true;
        QTest::newRow("another entry locked") << QByteArray("[KDE]\nSingleClick[$i]=true\n")
                                              << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("500") << false;
        // Locking [KDE][Sub] leaves [KDE] open, so the user's 500 wins.
        QTest::newRow("a nested group locked") << QByteArray("[KDE][Sub][$i]\nDoubleClickInterval=400\n")
                                               << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("500")
                                               << false;
        QTest::newRow("a translation locked") << QByteArray("[KDE]\nDoubleClickInterval[de][$i]=400\n")
                                              << QByteArray("[KDE]\nDoubleClickInterval=500\n") << QByteArray("500") << false;
        // The user's deletion also hides the machine's 300: the result is no value, not a fall
        // back to the machine's.
        QTest::newRow("deleted by the user") << QByteArray("[KDE]\nDoubleClickInterval=300\n")
                                             << QByteArray("[KDE]\nDoubleClickInterval[$d]\n") << QByteArray() << false;
    }
    void kconfigCascade()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, expected);
        QFETCH(bool, locked);
        // Order matters: the machine's text comes first, and the user's overrides it unless a lock
        // stands.
        const platform::keyfile::KConfigLookup found =
            platform::keyfile::kconfigLookup({system, user}, "KDE", "DoubleClickInterval");
        QCOMPARE(found.value, expected.isNull() ? std::nullopt : std::optional<QByteArray>(expected));
        QCOMPARE(found.locked, locked);
    }

    // KConfig's escapes, as its writer makes them and its reader undoes them.
    void kconfigEscapes_data()
    {
        using platform::keyfile::KConfigText;
        QTest::addColumn<QByteArray>("text");
        // The enum travels through the table as an int and is cast back in kconfigEscapes().
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("escaped");
        // Unescaped, the outer spaces would be trimmed on reading; as \s they survive.
        QTest::newRow("value: spaces at both ends") << QByteArray(" DP-2 ") << int(KConfigText::Value)
                                                    << QByteArray("\\sDP-2\\s");
        QTest::newRow("value: brackets and '=' as they are") << QByteArray("a[1]=b") << int(KConfigText::Value)
                                                             << QByteArray("a[1]=b");
        // The byte 0xff cannot occur in UTF-8, so it becomes the four characters \xff. The two
        // bytes in the next row form a valid sequence and stay.
        QTest::newRow("value: a byte that is not UTF-8") << QByteArray("a\xff") << int(KConfigText::Value)
                                                        << QByteArray("a\\xff");
        QTest::newRow("value: UTF-8 as it is") << QByteArray("\xc3\xa9") << int(KConfigText::Value)
                                              << QByteArray("\xc3\xa9");
        // In a key, '=' would end the name and a bracket would start a mark, so they become their
        // hex codes; '=' is 0x3d.
        QTest::newRow("key: '=' and brackets") << QByteArray("a=[b]") << int(KConfigText::Key)
                                               << QByteArray("a\\x3d\\x5bb\\x5d");
        // Unlike a value, a group name keeps its outer spaces as they are. The newline becomes \n
        // and the backslash is doubled.
        QTest::newRow("group: spaces kept, newline and backslash escaped")
            << QByteArray(" a\n\\b ") << int(KConfigText::Group) << QByteArray(" a\\n\\\\b ");
        QTest::newRow("group: a control character") << QByteArray("a\x01") << int(KConfigText::Group)
                                                    << QByteArray("a\\x01");
    }
    void kconfigEscapes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, kind);
        QFETCH(QByteArray, escaped);
        QCOMPARE(platform::keyfile::kconfigEscaped(text, platform::keyfile::KConfigText(kind)), escaped);
        // KConfig trims what holds an escape, so a group's own spaces at the ends do not come back.
        const QByteArray back = platform::keyfile::kconfigUnescaped(escaped);
        // Take the group " a\n\\b ": its escaped form holds backslashes, so it comes back without
        // the outer spaces. The value " DP-2 " comes back whole, because its spaces were written
        // as \s.
        QCOMPARE(back, kind == int(platform::keyfile::KConfigText::Group) && escaped.contains('\\') ? text.trimmed() : text);
    }

    // A nested group: found by its names whatever escapes the file used, and added as KConfig writes it.
    void kconfigNestedGroup()
    {
        // The byte 0x1d separates the names of nested groups. The literal is split because a hex
        // escape takes all hex digits after it: "\x1d1" would be read as one escape.
        const QByteArray group = "Libinput\x1d" "1\x1d" "2\x1d" "a]b";
        // The file spells the bracket \x5D, in upper case, and the group is still found.
        QCOMPARE(platform::keyfile::value("[Libinput][1][2][a\\x5Db]\nk=v\n", group, "k", platform::keyfile::Dialect::KConfig),
                 std::optional<QByteArray>("v"));
        // The parent group's k=0 is not the entry sought and stays. The new header has one pair of
        // brackets for each name, with ']' inside the last written as \x5d.
        QCOMPARE(platform::keyfile::withValue("[Libinput][1][2]\nk=0\n", group, "k", "v", platform::keyfile::Dialect::KConfig),
                 QByteArray("[Libinput][1][2]\nk=0\n\n[Libinput][1][2][a\\x5db]\nk=v\n"));
    }
};

// Runs the private slots as tests, calling each _data slot first to fill the table for its
// namesake. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKeyFile)
#include "tst_keyfile.moc"
