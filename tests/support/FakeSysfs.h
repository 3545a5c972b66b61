#pragma once

#include "platform/FakePlatform.h"
#include "platform/LinuxHidBackend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A sysfs class folder and a device folder in a temporary directory; device nodes are plain files,
// so what the backend writes can be read back byte for byte.
struct FakeSysfs {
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

