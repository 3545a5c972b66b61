#pragma once

#include "FakePlatform.h"
#include "platform/hid/LinuxHidBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// A sysfs class folder and a device folder in a temporary directory; device nodes are plain files,
// so what the backend writes can be read back byte for byte.
struct FakeSysfs {
    // The touch frame's uevent as hid-generic writes it: its bus, vendor, product and name among the
    // lines the program does not read.
    static inline const QByteArray kFrameUevent =
        "DRIVER=hid-generic\nHID_ID=0003:00003C5A:00007D12\nHID_NAME=Velmira Touch Frame\n"
        "HID_PHYS=usb-0000:00:14.0-2/input0\n";

    QTemporaryDir dir;
    QString sys() const { return dir.filePath("sys/class/hidraw"); }
    QString dev() const { return dir.filePath("dev"); }

    FakeSysfs() { QDir().mkpath(dev()); }

    void addNode(const QString &node, const QByteArray &uevent, const QByteArray &descriptor, bool withDevNode = true)
    {
        const QString device = sys() + '/' + node + "/device";
        QDir().mkpath(device);
        write(device + "/uevent", uevent);
        write(device + "/report_descriptor", descriptor);
        if (withDevNode)
            write(dev() + '/' + node, QByteArray());
    }
    // The device node made unwritable for this user, as hidraw nodes are without the udev rule.
    void refuseNode(const QString &node) { QVERIFY(QFile::setPermissions(dev() + '/' + node, QFileDevice::ReadOwner)); }
    void removeNode(const QString &node) { QDir(sys() + '/' + node).removeRecursively(); }
    QByteArray written(const QString &node) const
    {
        QFile f(dev() + '/' + node);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
};

// The fake system with the real hidraw backend plugged in.
class HidrawPlatform : public platform::FakePlatform {
public:
    HidrawPlatform(const QString &sys, const QString &dev) : backend(sys, dev) {}
    platform::HidBackend &hid() override { return backend; }
    platform::LinuxHidBackend backend;
};


// Lets file permissions refuse this thread even when it runs as root, by dropping the capability to
// override them from its effective set; it is restored at the end of the scope. Capabilities are per
// thread on Linux, so nothing else of the process is affected.
class ScopedPermissionChecks {
public:
    ScopedPermissionChecks()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ScopedPermissionChecks()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }
    ScopedPermissionChecks(const ScopedPermissionChecks &) = delete;
    ScopedPermissionChecks &operator=(const ScopedPermissionChecks &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};
