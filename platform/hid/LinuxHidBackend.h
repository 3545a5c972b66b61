#pragma once

#include "platform/Platform.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace platform {

// What a hidraw node's device/uevent says about the device.
struct HidUevent {
    bool hasId = false;   // HID_ID was present and well formed
    quint32 bus = 0;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString name;         // HID_NAME, empty when absent
    QString uniq;         // HID_UNIQ: the serial number (a USB device's serial string), empty when absent
};

// Parses uevent text ("KEY=VALUE" lines). HID_ID is bus:vendor:product in hex; a vendor or product that
// does not fit 16 bits makes the identity unusable. The first occurrence of a key counts.
HidUevent parseHidUevent(const QByteArray &text);

// HID interfaces on Linux hidraw. One hidraw node is one whole device; the interfaces listed are its
// top-level application collections, so a composite frame (digitizer, mouse, vendor collection) shows
// one interface per collection, as on Windows. Identity and report lengths come from sysfs
// (<sysRoot>/<node>/device/uevent and .../report_descriptor); reports go to <devRoot>/<node>.
// Interface paths read "<devRoot>/<node>#<collection index>".
class LinuxHidBackend : public HidBackend {
public:
    explicit LinuxHidBackend(QString sysRoot = QStringLiteral("/sys/class/hidraw"),
                             QString devRoot = QStringLiteral("/dev"));
    ~LinuxHidBackend() override;
    LinuxHidBackend(const LinuxHidBackend &) = delete;
    LinuxHidBackend &operator=(const LinuxHidBackend &) = delete;

    QStringList interfacePaths() override;
    HidHandle open(const QString &path, HidAccess access) override;
    void close(HidHandle handle) override;
    bool attributes(HidHandle handle, HidAttributes &out) override;
    bool caps(HidHandle handle, HidCaps &out) override;
    bool setNumInputBuffers(HidHandle handle, int count) override;
    bool manufacturerString(HidHandle handle, QString &out) override;
    bool productString(HidHandle handle, QString &out) override;
    bool write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written) override;
    quint32 lastError() const override { return m_lastError; }
    void setLastError(quint32 code) override
    {
        m_lastError = code;
        m_lastErrno = 0;
    }
    // errno's name and text ("EACCES (Permission denied)") when a system call failed last.
    QString lastErrorText() const override;
    // "/dev/hidraw2#1" is collection 1 of /dev/hidraw2.
    QString nodeOf(const QString &path) const override { return path.left(path.lastIndexOf(QLatin1Char('#'))); }
    // The serial from HID_UNIQ, and the port path ("1-4.2") of the USB device above the HID device.
    HidDeviceLocation location(const QString &path) override;

    // Tells the touched frame by the input reports its node delivers: each watched node is opened for
    // reading, and whichever has reports when asked is the one the touch came from. Those reports also
    // tell where the frame put the touch: the first contact of its touch screen collection, as the
    // node's own report descriptor lays it out (currentFramePosition). One path is a watch too. Null
    // when a node cannot be opened for reading (and a line on standard error says which).
    std::unique_ptr<TouchSourceWatch> watchInputs(const QStringList &paths);

private:
    struct Entry {
        HidAccess access = HidAccess::Query;
        QString node;
        int collection = 0;
        int fd = -1;
        HidUevent uevent;
        std::optional<HidCaps> caps;
        QString manufacturer;
        QString product;
    };

    bool splitPath(const QString &path, QString &node, int &collection) const;
    std::optional<std::vector<HidCaps>> collectionsOf(const QString &node) const;
    Entry *entryFor(HidHandle handle);
    void fail(quint32 code, int systemError = 0);

    QString m_sysRoot;
    QString m_devRoot;
    std::map<HidHandle, Entry> m_handles;
    HidHandle m_nextHandle = 1;
    quint32 m_lastError = 0;
    int m_lastErrno = 0;
};

} // namespace platform
