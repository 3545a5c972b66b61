#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Starts the programs built beside the test (the start-up probe, the program itself), each with
// temporary runtime and configuration folders, and reads what the probe reports.
struct StartupProbe {
    static constexpr const char *LockName = "quorvex_MultiTouchManagement.lock";

    QTemporaryDir runtime;
    QTemporaryDir config;
    // The folder of the entry for every user is there, as /etc/xdg is, so that root's start writes there.
    bool configDirsMade = QDir().mkpath(config.filePath("xdg"));

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("HOME", config.path());
        env.insert("XDG_CONFIG_HOME", config.filePath("home"));
        env.insert("XDG_CONFIG_DIRS", config.filePath("xdg"));
        // Where the Windows program keeps its log.
        env.insert("LOCALAPPDATA", QDir::toNativeSeparators(config.filePath("local")));
        return env;
    }

    static QString binary(const char *name) { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }

    // Runs the probe to its end, through the launcher (a program and its first arguments) when one is
    // given; returns its report lines (and what it wrote to standard error).
    QStringList run(const QStringList &arguments, const QByteArray &action = "report", int *exitCode = nullptr,
                    std::optional<QProcessEnvironment> env = std::nullopt, QString *errors = nullptr,
                    const QString &workingDirectory = QString(), const QStringList &launcher = {}) const
    {
        QProcess process;
        QProcessEnvironment e = env.value_or(environment());
        e.insert("PROBE_ACTION", action);
        process.setProcessEnvironment(e);
        process.setWorkingDirectory(workingDirectory);
        // Text mode: a Windows program's stdout ends its lines in CR LF.
        if (launcher.isEmpty())
            process.start(binary("startup_probe"), arguments, QIODevice::ReadWrite | QIODevice::Text);
        else
            process.start(launcher.first(), launcher.mid(1) + QStringList{binary("startup_probe")} + arguments,
                          QIODevice::ReadWrite | QIODevice::Text);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return {"timeout"};
        }
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (errors)
            *errors = QString::fromUtf8(process.readAllStandardError());
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits until the process, started with environment(), holds the program's single-instance claim.
    // Probing with a guard of our own would race: a probe that wins makes the program believe another
    // instance runs. So Linux looks for the lock among the process's open files, and Windows attaches
    // to the named mutex, which never creates it (the handle is closed again at once).
    bool claimHeld(qint64 pid) const
    {
#ifdef Q_OS_WIN
        Q_UNUSED(pid);
        for (int i = 0; i < 400; ++i) {
            if (HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\quorvex_MultiTouchManagement")) {
                CloseHandle(mutex);
                return true;
            }
            QTest::qWait(25);
        }
        return false;
#else
        return holdsLock(pid, QDir(runtime.path()).filePath(LockName));
#endif
    }

#ifndef Q_OS_WIN
    // Waits until the process has the lock file open.
    static bool holdsLock(qint64 pid, const QString &lock)
    {
        for (int i = 0; i < 400; ++i) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System)) {
                if (fd.symLinkTarget() == lock)
                    return true;
            }
            QTest::qWait(25);
        }
        return false;
    }
#endif
};
