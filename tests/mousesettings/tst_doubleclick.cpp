#include "FormFixture.h"
#include "ModalBoxes.h"

#include "platform/LinuxPlatform.h"
#include "platform/WindowsPlatform.h"

#include <QFile>
#include <QDir>
#include <QKeyEvent>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *const Names[] = {"DoubleClickHeight", "DoubleClickWidth", "DoubleClickSpeed"};

// Puts values into the fake's store; an invalid QVariant leaves the value out. Integers are stored as
// numbers, strings as strings, as the registry keeps them.
void preset(platform::FakePlatform &host, const QVariantList &values)
{
    const std::unique_ptr<QSettings> settings = host.openMouseSettings();
    for (int i = 0; i < 3; ++i) {
        if (values[i].isValid())
            settings->setValue(Names[i], values[i]);
    }
}

// The stored lines, "Name=sz:text" or "Name=dword:n", sorted by name.
QStringList stored(const platform::FakePlatform &host)
{
    QFile file(host.mouseSettingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

const QStringList Written{"DoubleClickHeight=sz:100", "DoubleClickSpeed=sz:500", "DoubleClickWidth=sz:100"};

} // namespace

class TestDoubleClick : public QObject {
    Q_OBJECT

    void click(FormFixture &f) { QTest::mouseClick(f.button("pushButton_DblClick"), Qt::LeftButton); }

private slots:
    void readsAndWrites_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("writes");
        const QVariant missing;
        QTest::newRow("4, 4, 500") << QVariantList{4, 4, 500} << true;
        QTest::newRow("100, 100, 400") << QVariantList{100, 100, 400} << true;
        QTest::newRow("strings 100, 100, 500") << QVariantList{"100", "100", "500"} << false;
        QTest::newRow("numbers 100, 100, 500") << QVariantList{100, 100, 500} << false;
        QTest::newRow("all missing") << QVariantList{missing, missing, missing} << true;
        QTest::newRow("speed missing") << QVariantList{"100", "100", missing} << true;
        QTest::newRow("100px") << QVariantList{"100px", "100", "500"} << true;
        QTest::newRow("2^32 + 100 is no 100") << QVariantList{"4294967396", "100", "500"} << true;
        QTest::newRow("width swapped with height") << QVariantList{"100", "500", "100"} << true;
    }
    void readsAndWrites()
    {
        QFETCH(QVariantList, values);
        QFETCH(bool, writes);
        FormFixture f;
        f.make();
        preset(f.host, values);
        const QStringList before = stored(f.host);

        ModalBoxes boxes;
        boxes.answerNext("Restart later");
        click(f);

        QCOMPARE(boxes.seen.size(), size_t(1));
        const ModalBoxes::Box &box = boxes.seen[0];
        QCOMPARE(box.title, QStringLiteral("OK"));
        QCOMPARE(box.icon, QMessageBox::Information);
        if (writes) {
            QCOMPARE(stored(f.host), Written);
            QCOMPARE(box.text, QStringLiteral("Double click optimistion ok, please restart computer."));
            QCOMPARE(box.buttons, QStringList({"Restart now", "Restart later"}));
            QCOMPARE(box.defaultButton, QStringLiteral("Restart later"));
        } else {
            QCOMPARE(stored(f.host), before);
            QCOMPARE(box.text, QStringLiteral("Optimization finished, no need to repeat optimization."));
            QCOMPARE(box.buttons, QStringList({"OK"}));
        }
        QCOMPARE(f.host.restartsStarted, 0);
    }

    void secondClickFindsItDone()
    {
        FormFixture f;
        f.make();
        preset(f.host, {4, 4, 500});
        ModalBoxes boxes;
        click(f);
        click(f);
        QCOMPARE(boxes.texts(), QStringList({"Double click optimistion ok, please restart computer.",
                                             "Optimization finished, no need to repeat optimization."}));
        QCOMPARE(stored(f.host), Written);
    }

    void restartAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("restarts");
        QTest::newRow("Restart now") << "Restart now" << 1;
        QTest::newRow("Restart later") << "Restart later" << 0;
    }
    void restartAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, restarts);
        FormFixture f;
        f.make();
        ModalBoxes boxes;
        boxes.answerNext(answer);
        click(f);
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].answered, answer);
        QCOMPARE(f.host.restartsStarted, restarts);
        if (restarts)
            QCOMPARE(f.host.lastRestartParent, static_cast<QObject *>(f.form.get()));
    }

    // Escape and a close request leave the question up; Enter then takes the default, "Restart later".
    void escapeAndCloseDoNothingEnterIsLater()
    {
        FormFixture f;
        f.make();
        QStringList steps;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            QTest::keyClick(box, Qt::Key_Escape);
            QCoreApplication::processEvents();
            steps << QStringLiteral("after Escape: %1").arg(box->isVisible());
            steps << QStringLiteral("close accepted: %1").arg(box->close());
            QCoreApplication::processEvents();
            steps << QStringLiteral("after close: %1").arg(box->isVisible());
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start();
        click(f);
        QCOMPARE(steps, QStringList({"after Escape: 1", "close accepted: 0", "after close: 1"}));
        QCOMPARE(f.host.restartsStarted, 0);
        QCOMPARE(stored(f.host), Written);
    }

    // On Linux "Restart now" starts shutdown -r now and does not wait for it. A stand-in shutdown put
    // first on PATH records its arguments; the test stops unless it is the one that would be started.
    // The restart is systemd's "shutdown -r now". The starting itself is checked with a stand-in
    // given by its absolute path, so no test can ever reach the real command.
    void linuxRestartCommand()
    {
        QCOMPARE(platform::LinuxPlatform::restartCommand(),
                 (platform::Command{"shutdown", {"-r", "now"}}));
        QCOMPARE(platform::WindowsPlatform::restartCommand(), (platform::Command{"shutdown", {"-r", "-t", "0"}}));
    }

    void restartIsStartedNotWaitedFor()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("arguments.txt");
        QFile script(dir.filePath("stand-in"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 0.3\nprintf '%s\\n' \"$@\" > '" + out.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QObject parent;
        platform::startCommand(&parent, {script.fileName(), {"-r", "now"}});

        const QList<QProcess *> started = parent.findChildren<QProcess *>();
        QCOMPARE(started.size(), qsizetype(1));
        QVERIFY(started[0]->state() != QProcess::NotRunning); // left running
        QVERIFY(started[0]->waitForFinished(5000));
        QFile arguments(out);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("-r\nnow\n"));
    }

    // On Linux the values live in $XDG_CONFIG_HOME/Quorvex/mouse.ini, group Mouse, as strings.
    void linuxStore_data()
    {
        QTest::addColumn<bool>("configHomeSet");
        QTest::newRow("XDG_CONFIG_HOME") << true;
        QTest::newRow("~/.config") << false;
    }
    void linuxStore()
    {
        QFETCH(bool, configHomeSet);
        QTemporaryDir dir;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", dir.filePath("home").toUtf8());
        if (configHomeSet)
            qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        else
            qunsetenv("XDG_CONFIG_HOME");
        {
            platform::LinuxPlatform system;
            std::unique_ptr<QSettings> settings = system.openMouseSettings();
            QVERIFY(settings);
            QCOMPARE(settings->value("DoubleClickSpeed").toInt(), 0);
            settings->setValue("DoubleClickSpeed", QStringLiteral("500"));
        }
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);

        const QString path = configHomeSet ? dir.filePath("config/Quorvex/mouse.ini")
                                           : dir.filePath("home/.config/Quorvex/mouse.ini");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(file.readAll(), QByteArray("[Mouse]\nDoubleClickSpeed=500\n"));
    }
};

QTEST_MAIN(TestDoubleClick)
#include "tst_doubleclick.moc"
