/*
 * Compares the program's INI reader with QSettings on the same bytes. Each data row is the content
 * of one settings file; the test writes it to a temporary directory for QSettings and hands the
 * same bytes straight to platform::ini::read(). Rows hold no expected values, since QSettings
 * itself gives the answer. Two keys are looked up on both sides and compared by presence, by text
 * and by the integer made of them, so a new case needs only a new row.
 */
#include "mainwindow/AppSettings.h"
#include "platform/files/IniFile.h"
#include "platform/Platform.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The Linux program reads settings.ini through its own descriptor, from bytes, with a reader of Qt's
// INI format of its own: whatever QSettings makes of a file, the program must make of it too.
class TestProgramSettings : public QObject {
    Q_OBJECT

private slots:
    void readsAsQSettingsDoes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("plain") << QByteArray("[config]\nsystray=1\ncaliModeSelect=136\n");
        QTest::newRow("negative") << QByteArray("[config]\nsystray=-3\ncaliModeSelect=-1\n");
        // No number is laid down for such text; what counts is that both readers lead
        // settingToInt() to the same one.
        QTest::newRow("letters") << QByteArray("[config]\nsystray=yes\ncaliModeSelect=abc\n");
        QTest::newRow("fraction and hex") << QByteArray("[config]\nsystray=1.5\ncaliModeSelect=0x88\n");
        // An unquoted comma makes QSettings return a string list, and toString() of a list with
        // more than one item is empty. In the next row the quotes keep 8,128 together as one
        // string.
        QTest::newRow("list value") << QByteArray("[config]\nsystray=1,\ncaliModeSelect=8,128\n");
        QTest::newRow("quoted list") << QByteArray("[config]\nsystray=\"1\"\ncaliModeSelect=\"8,128\"\n");
        QTest::newRow("other section") << QByteArray("[other]\nsystray=1\ncaliModeSelect=8\n");
        QTest::newRow("empty file") << QByteArray();
        // The length is given because the first byte is zero, where a plain C string would end.
        // The 12 bytes are the 11 written out and the literal's own terminating zero.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\x03\n\x00\x00", 12);
        QTest::newRow("CR LF and a byte order mark") << QByteArray("\xef\xbb\xbf[config]\r\nsystray=1\r\ncaliModeSelect=9\r\n");
        QTest::newRow("spaces around everything") << QByteArray("  [ config ]  \n  systray  =  1  \n\tcaliModeSelect\t=\t24\t\n");
        // A semicolon outside quotes also ends a value in the middle of a line: 8;16 reads as 8.
        QTest::newRow("comments") << QByteArray("; a comment\n[config]\n;systray=7\nsystray=1 ; tray\ncaliModeSelect=8;16\n");
        // The lines with a hash are ordinary entries whose key names begin with it, so
        // caliModeSelect itself is not in this file.
        QTest::newRow("hash is no comment") << QByteArray("[config]\n#systray=5\nsystray=2\n#caliModeSelect=3\n");
        // A section may be opened again and its entries add up: systray ends as 0 and
        // caliModeSelect as 128.
        QTest::newRow("the last entry counts") << QByteArray("[config]\nsystray=1\nsystray=0\ncaliModeSelect=8\n"
                                                             "[other]\nx=1\n[config]\ncaliModeSelect=128\n");
        // On Linux QSettings tells upper from lower case in INI names, so only caliModeSelect is
        // found here.
        QTest::newRow("case counts") << QByteArray("[Config]\nsystray=1\n[config]\nSysTray=1\ncaliModeSelect=8\n");
        // Hexadecimal 31 is the digit 1, and octal 61, 62 and 70 are the digits 1, 2 and 8, so the
        // second value reads 128.
        QTest::newRow("escapes in values") << QByteArray("[config]\nsystray=\\x31\ncaliModeSelect=\\61\\62\\70\n");
        QTest::newRow("unknown escapes and a bare \\x") << QByteArray("[config]\nsystray=\\q1\ncaliModeSelect=1\\x2\n");
        // A backslash before a line end joins the next line to the value, and CR LF counts as one
        // line end: the second value reads 16.
        QTest::newRow("line continued") << QByteArray("[config]\nsystray=\\\n1\ncaliModeSelect=1\\\r\n6\n");
        QTest::newRow("quotes across lines") << QByteArray("[config]\nsystray=\"1\n\"\ncaliModeSelect=\"8\"\n");
        QTest::newRow("quoted spaces") << QByteArray("[config]\nsystray=\" 1\"\ncaliModeSelect=\"8 \"\n");
        // Both names decode to config: %66 is f and %U0063 is c.
        QTest::newRow("escaped section name") << QByteArray("[con%66ig]\nsystray=1\n[%U0063onfig]\ncaliModeSelect=4\n");
        // Entries under [General] belong to no section, so the path within the key supplies the
        // config part. A backslash in a key name separates like a slash.
        QTest::newRow("key with a path") << QByteArray("[General]\nconfig\\systray=1\nconfig/caliModeSelect=8\n");
        QTest::newRow("keys before any section") << QByteArray("config\\systray=1\n[config]\ncaliModeSelect=8\n");
        QTest::newRow("general in another case") << QByteArray("[GENERAL]\nconfig\\systray=3\n");
        // The percent sign marks a section really named General, unlike the [General] above that
        // stands for none. Its systray must not turn up under config.
        QTest::newRow("%general") << QByteArray("[%General]\nsystray=1\n[config]\ncaliModeSelect=2\n");
        QTest::newRow("nested section") << QByteArray("[config\\sub]\nsystray=1\n[config]\ncaliModeSelect=2\n");
        QTest::newRow("section without its bracket") << QByteArray("[config\nsystray=1\ncaliModeSelect=2\n");
        // A doubled at sign is an escaped one, so the first value is the text @1, while
        // @ByteArray(8) gives the bytes within the brackets.
        QTest::newRow("stored types") << QByteArray("[config]\nsystray=@@1\ncaliModeSelect=@ByteArray(8)\n");
        QTest::newRow("at sign") << QByteArray("[config]\nsystray=@String(1)\ncaliModeSelect=@Invalid()\n");
        // The first equals sign ends the key and later ones belong to the value: =1 and 8=8.
        QTest::newRow("equals in the value") << QByteArray("[config]\nsystray==1\ncaliModeSelect=8=8\n");
        QTest::newRow("line without equals") << QByteArray("[config]\nsystray\ncaliModeSelect=8\n");
        QTest::newRow("empty key") << QByteArray("[config]\n=1\ncaliModeSelect=8\n");
        QTest::newRow("no line end at the end") << QByteArray("[config]\nsystray=1\ncaliModeSelect=8");
        QTest::newRow("UTF-8 in a value") << QByteArray("[config]\nsystray=\xc3\xa9\ncaliModeSelect=8\xc2\xa0\n");
        // Slashes: QSettings keeps those of a section's and a key's name as they stand, and finds only
        // the names its own key makes, one slash between the parts and none at either end.
        QTest::newRow("slash after the section") << QByteArray("[config/]\nsystray=1\ncaliModeSelect=8\n");
        QTest::newRow("slash before the section") << QByteArray("[/config]\nsystray=1\ncaliModeSelect=8\n");
        QTest::newRow("two slashes after the section") << QByteArray("[config//]\nsystray=1\ncaliModeSelect=8\n");
        QTest::newRow("backslash before the section") << QByteArray("[\\config]\nsystray=1\ncaliModeSelect=8\n");
        QTest::newRow("slashes before the key") << QByteArray("[config]\n/systray=1\n//caliModeSelect=8\n");
        QTest::newRow("slash after the key") << QByteArray("[config]\nsystray/=1\ncaliModeSelect\\=8\n");
        // A lookup reads one section, the last whose name sorts before the key: a nested section that
        // sorts between leaves [config] unread.
        QTest::newRow("nested section between")
            << QByteArray("[config]\nsystray=1\ncaliModeSelect=8\n[config\\b]\nx=1\n");
        // Here config/t sorts after both keys, since t comes after s and c, and [config] is read.
        // In the row before, config/b sorts between [config] and both keys and hides them.
        QTest::newRow("nested section after")
            << QByteArray("[config]\nsystray=1\ncaliModeSelect=8\n[config\\t]\nx=1\n");
        // One UTF-8 decoder runs through a value: it drops a byte order mark where it starts, and it
        // holds a character's first bytes across an escape.
        QTest::newRow("byte order mark after an escape") << QByteArray("[config]\nsystray=\\x31\xef\xbb\xbf\n"
                                                                     "caliModeSelect=\xef\xbb\xbf" "8\n");
        // The literal is split before the 8 because a C++ hex escape takes in all hex digits that
        // follow, and the 8 would become part of it.
        QTest::newRow("byte order mark within a value") << QByteArray("[config]\nsystray=1\xef\xbb\xbf\n"
                                                                    "caliModeSelect=\\x\xef\xbb\xbf" "8\n");
        // The bytes C3 and A9 make one character, é, and the escape for the digit 1 stands between
        // them.
        QTest::newRow("escape within a character") << QByteArray("[config]\nsystray=\xc3\\x31\xa9\ncaliModeSelect=8\n");
        QTest::newRow("backslash at the end keeps spaces") << QByteArray("[config]\nsystray=1\ncaliModeSelect=8 \\");
    }
    void readsAsQSettingsDoes()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Flushes the content to disk; QSettings opens the file by its path and would otherwise
        // find it incomplete.
        file.close();
        const QSettings qt(path, QSettings::IniFormat);
        // QSettings ignores the leading slash, while the map from read() is asked for the names
        // exactly as given here, slash included.
        const QStringList keys{"/config/systray", "/config/caliModeSelect"};
        const QVariantMap ours = platform::ini::read(content, keys);
        for (const QString &name : keys) {
            // Presence is compared apart from the value: an entry such as @Invalid() is there but
            // holds an invalid variant, which value() also gives for a missing key.
            QCOMPARE(ours.contains(name), qt.contains(name));
            QCOMPARE(ours.value(name).toString(), qt.value(name).toString());
            // Both variants go through the same conversion. This can still differ where the texts
            // agree, as a list of several items and an empty string both give empty text.
            QCOMPARE(platform::settingToInt(ours.value(name)), platform::settingToInt(qt.value(name)));
        }
    }
};

// Files and settings need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestProgramSettings)
#include "tst_program_settings.moc"
