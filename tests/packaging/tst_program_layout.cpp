/*
 * Starts the real program from a mock installation and compares what its window shows, line by
 * line, with what the settings should give. The tree of folders and links is built once, before
 * the first row; each row then only replaces the settings file behind the link. The probe plugin,
 * enabled through environment variables, prints the title, the buttons and the icon check and ends
 * the program, so its output and exit code are all there is to judge.
 */
#include "ReadFile.h"
#include "ShippedIcon.h"
#include "StartupProbe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The installed layout, in a temporary folder: the program in usr/lib/velmira-calibration/ started
// through the usr/bin/ link, its settings.ini there a link to etc/velmira-calibration/settings.ini.
// The real program runs with the window probe plugin, which reports the shown window.
class TestProgramLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    StartupProbe m_session; // the runtime and configuration folders of the program's session
    // The link's target, set once in initTestCase() and removed or rewritten by each row.
    QString m_etcSettings;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid() && m_session.runtime.isValid() && m_session.config.isValid());
        const QDir root(m_root.path());
        QVERIFY(root.mkpath("usr/bin") && root.mkpath("usr/lib/velmira-calibration") &&
                root.mkpath("etc/velmira-calibration"));
        const QString program = root.filePath("usr/lib/velmira-calibration/velmira-calibration");
        // A copy, not a link: resolving the program's path has to end inside this tree, where the
        // linked settings.ini lies beside it.
        QVERIFY(QFile::copy(VELMIRA_PROGRAM, program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_etcSettings = root.filePath("etc/velmira-calibration/settings.ini");
        // The target does not exist yet, which a symlink allows; the last row relies on this
        // state.
        QVERIFY(QFile::link(m_etcSettings, root.filePath("usr/lib/velmira-calibration/settings.ini")));
        // The relative target is resolved from the link's own folder: usr/bin/../lib is usr/lib.
        QVERIFY(QFile::link("../lib/velmira-calibration/velmira-calibration", root.filePath("usr/bin/velmira-calibration")));
    }

    void readsTheLinkedSettingsOfItsRealFolder_data()
    {
        QTest::addColumn<QByteArray>("settings"); // null: no file behind the link
        QTest::addColumn<QStringList>("calibrationButtons");
        const QStringList both{"5-Point Calibration", "16-Point Calibration"};
        QTest::newRow("shipped default") << readFile(VELMIRA_DEFAULT_SETTINGS) << both;
        QTest::newRow("edited to the 5-point only")
            << QByteArray("[config]\nsystray=0\ncaliModeSelect=8\n") << QStringList{"5-Point Calibration"};
        // Without settings both calibration buttons are missing, while the five others are still
        // expected.
        QTest::newRow("no file behind the link") << QByteArray() << QStringList{};
    }
    void readsTheLinkedSettingsOfItsRealFolder()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, calibrationButtons);
        // The result is ignored because the first row has nothing to remove.
        QFile::remove(m_etcSettings);
        if (!settings.isNull()) {
            // The block closes and flushes the file before the program starts.
            QFile file(m_etcSettings);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(settings), settings.size());
        }

        QProcess process;
        QProcessEnvironment env = m_session.environment();
        env.insert("QT_PLUGIN_PATH", VELMIRA_PROBE_PLUGINS);
        env.insert("QT_QPA_GENERIC_PLUGINS", "velmirawindowprobe");
        env.insert("VELMIRA_PROBE_ICON", VELMIRA_ICON_DIR "/velmira-calibration-%1.png");
        process.setProcessEnvironment(env);
        process.start(QDir(m_root.path()).filePath("usr/bin/velmira-calibration"), QStringList{});
        // Longer than the probe's own limit of 20 s, so a window that never appears is reported as
        // exit code 3 and not as a timeout here.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QStringList expected{"window|Velmira Calibration  v2.31"};
        for (const QString &caption : calibrationButtons + QStringList{"Remove Calibration", "Change to Single Touch",
                                                                       "Optimize Double-Click", "Next Screen (Enter)", "Exit"})
            expected << "button|" + caption;
        expected << "icon|" + sameAtSizes(shippedIconSizes(VELMIRA_ICON_DIR));
        // Order counts in this comparison. Skipping empty parts drops the piece after the final
        // newline.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
    }
};

// The test shows no window itself; the program it starts has its own application object.
QTEST_GUILESS_MAIN(TestProgramLayout)
#include "tst_program_layout.moc"
