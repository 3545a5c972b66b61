#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus bus of the test's own: dbus-daemon (DBUS_DAEMON, defined by the suite) listening in a
// temporary folder. A session bus takes dbus-daemon's own session policy; a system bus runs with a
// configuration that lets anyone own and call anything.
class PrivateBus {
public:
    enum class Kind { Session, System };

    explicit PrivateBus(Kind kind)
    {
        QStringList arguments{"--nofork", "--print-address=1"};
        if (kind == Kind::Session) {
            arguments << "--session" << "--address=unix:path=" + m_dir.filePath("bus");
        } else {
            const QString config = m_dir.filePath("system.conf");
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return;
            file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>system</type><listen>unix:path="
                       + QFile::encodeName(m_dir.filePath("bus")) +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                       "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                       "</busconfig>\n");
            file.close();
            arguments << "--config-file=" + config;
        }
        m_daemon.start(QStringLiteral(DBUS_DAEMON), arguments);
        if (m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not come up.
    QString address() const { return m_address; }
    // Where no bus listens.
    QString nowhere() const { return QStringLiteral("unix:path=") + m_dir.filePath("no-bus"); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
