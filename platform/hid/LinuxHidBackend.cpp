#include "platform/hid/LinuxHidBackend.h"

#include "platform/hid/HidDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// sysfs attributes are small (a report descriptor is at most 4 KiB); anything bigger is not one.
constexpr qint64 kMaxSysfsFile = 64 * 1024;

std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray content = file.read(kMaxSysfsFile + 1);
    if (content.size() > kMaxSysfsFile)
        return std::nullopt;
    return content;
}

QString readLine(const QString &path)
{
    const std::optional<QByteArray> content = readSmallFile(path);
    if (!content)
        return QString();
    return QString::fromUtf8(content->trimmed());
}

bool parseHex(const QByteArray &text, quint32 &out)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    bool ok = false;
    out = text.toUInt(&ok, 16);
    // toUInt would also take a sign or a 0x prefix; sysfs writes bare hex digits.
    return ok && std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uchar(c)); });
}

quint32 errorFromErrno(int e)
{
    switch (e) {
    case ENOENT:
        return error::FileNotFound;
    case EACCES:
    case EPERM:
        return error::AccessDenied;
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
        return error::DeviceNotConnected;
    default:
        return error::GenFailure;
    }
}

// hidraw0 < hidraw2 < hidraw10: the kernel's numbering, not the alphabet.
bool nodeLess(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        int i = int(s.size());
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        return std::make_pair(s.left(i), s.mid(i));
    };
    const auto [pa, na] = split(a);
    const auto [pb, nb] = split(b);
    if (pa != pb)
        return pa < pb;
    if (na.size() != nb.size())
        return na.size() < nb.size();
    return na < nb;
}

} // namespace

HidUevent parseHidUevent(const QByteArray &text)
{
    HidUevent result;
    bool seenId = false;
    bool seenName = false;
    bool seenUniq = false;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "HID_ID" && !seenId) {
            seenId = true;
            const QList<QByteArray> parts = value.split(':');
            quint32 bus = 0, vendor = 0, product = 0;
            if (parts.size() == 3 && parseHex(parts[0], bus) && parseHex(parts[1], vendor)
                && parseHex(parts[2], product) && vendor <= 0xFFFF && product <= 0xFFFF) {
                result.hasId = true;
                result.bus = bus;
                result.vendorId = quint16(vendor);
                result.productId = quint16(product);
            }
        } else if (key == "HID_NAME" && !seenName) {
            seenName = true;
            result.name = QString::fromUtf8(value);
        } else if (key == "HID_UNIQ" && !seenUniq) {
            seenUniq = true;
            result.uniq = QString::fromUtf8(value);
        }
    }
    return result;
}

LinuxHidBackend::LinuxHidBackend(QString sysRoot, QString devRoot)
    : m_sysRoot(std::move(sysRoot)), m_devRoot(std::move(devRoot))
{
}

LinuxHidBackend::~LinuxHidBackend()
{
    for (auto &entry : m_handles) {
        if (entry.second.fd >= 0)
            ::close(entry.second.fd);
    }
}

std::optional<std::vector<HidCaps>> LinuxHidBackend::collectionsOf(const QString &node) const
{
    const std::optional<QByteArray> descriptor =
        readSmallFile(m_sysRoot + QLatin1Char('/') + node + QStringLiteral("/device/report_descriptor"));
    if (!descriptor)
        return std::nullopt;
    std::optional<std::vector<HidCaps>> collections = parseReportDescriptor(*descriptor);
    if (collections && collections->empty())
        return std::nullopt;
    return collections;
}

QStringList LinuxHidBackend::interfacePaths()
{
    QStringList nodes = QDir(m_sysRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(nodes.begin(), nodes.end(), nodeLess);
    QStringList paths;
    for (const QString &node : nodes) {
        const std::optional<std::vector<HidCaps>> collections = collectionsOf(node);
        // A node whose descriptor cannot be parsed still shows up once, as an interface without
        // capabilities, like a Windows interface without preparsed data.
        const int count = collections ? int(collections->size()) : 1;
        for (int i = 0; i < count; ++i)
            paths << m_devRoot + QLatin1Char('/') + node + QLatin1Char('#') + QString::number(i);
    }
    return paths;
}

bool LinuxHidBackend::splitPath(const QString &path, QString &node, int &collection) const
{
    const QString prefix = m_devRoot + QLatin1Char('/');
    const int hash = int(path.lastIndexOf(QLatin1Char('#')));
    if (!path.startsWith(prefix) || hash < int(prefix.size()))
        return false;
    node = path.mid(prefix.size(), hash - prefix.size());
    bool ok = false;
    collection = path.mid(hash + 1).toInt(&ok);
    // Only a plain node name: a path must not lead outside the two roots.
    return ok && collection >= 0 && !node.isEmpty() && !node.contains(QLatin1Char('/'))
           && node != QLatin1String(".") && node != QLatin1String("..");
}

HidHandle LinuxHidBackend::open(const QString &path, HidAccess access)
{
    Entry entry;
    if (!splitPath(path, entry.node, entry.collection)) {
        fail(error::FileNotFound);
        return InvalidHidHandle;
    }
    entry.access = access;
    const QString sysNode = m_sysRoot + QLatin1Char('/') + entry.node;
    if (!QFileInfo(sysNode).isDir()) {
        fail(error::FileNotFound, ENOENT);
        return InvalidHidHandle;
    }

    if (const std::optional<QByteArray> uevent = readSmallFile(sysNode + QStringLiteral("/device/uevent")))
        entry.uevent = parseHidUevent(*uevent);
    const std::optional<std::vector<HidCaps>> collections = collectionsOf(entry.node);
    if (collections && entry.collection < int(collections->size()))
        entry.caps = (*collections)[size_t(entry.collection)];

    if (access == HidAccess::Query) {
        // The USB device two levels above the HID device names its maker and product.
        const QString usbDevice = QDir::cleanPath(QFileInfo(sysNode + QStringLiteral("/device")).canonicalFilePath()
                                                  + QStringLiteral("/../.."));
        entry.manufacturer = readLine(usbDevice + QStringLiteral("/manufacturer"));
        entry.product = readLine(usbDevice + QStringLiteral("/product"));
        if (entry.product.isEmpty())
            entry.product = entry.uevent.name;
    } else {
        const QByteArray devPath = QFile::encodeName(m_devRoot + QLatin1Char('/') + entry.node);
        // Nothing reads the read handle; non-blocking stands in for the overlapped mode.
        const int flags = access == HidAccess::Write ? O_WRONLY : (O_RDONLY | O_NONBLOCK);
        int fd;
        do {
            fd = ::open(devPath.constData(), flags | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int e = errno;
            fail(errorFromErrno(e), e);
            return InvalidHidHandle;
        }
        // hidraw numbers are reused: make sure the node still is the device sysfs described. A node
        // that is not a hidraw device (the tests' plain files) cannot answer and is taken as it is.
        hidraw_devinfo info{};
        if (::ioctl(fd, HIDIOCGRAWINFO, &info) == 0 && entry.uevent.hasId
            && (quint16(info.vendor) != entry.uevent.vendorId || quint16(info.product) != entry.uevent.productId)) {
            ::close(fd);
            fail(error::DeviceNotConnected, ENODEV);
            return InvalidHidHandle;
        }
        entry.fd = fd;
    }

    const HidHandle handle = m_nextHandle++;
    m_handles.emplace(handle, std::move(entry));
    return handle;
}

HidDeviceLocation LinuxHidBackend::location(const QString &path)
{
    HidDeviceLocation result;
    QString node;
    int collection = 0;
    if (!splitPath(path, node, collection))
        return result;
    const QString device = m_sysRoot + QLatin1Char('/') + node + QStringLiteral("/device");
    if (const std::optional<QByteArray> uevent = readSmallFile(device + QStringLiteral("/uevent")))
        result.serial = parseHidUevent(*uevent).uniq;
    // hidrawN/device is the HID device; above it the USB interface ("1-4.2:1.0"), then the USB
    // device, whose folder name is its port path.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (!canonical.isEmpty()) {
        const QString usb = QFileInfo(QDir::cleanPath(canonical + QStringLiteral("/../.."))).fileName();
        static const QRegularExpression portPath(QStringLiteral("^[0-9]+-[0-9]+(\\.[0-9]+)*$"));
        if (portPath.match(usb).hasMatch())
            result.usbPath = usb;
    }
    return result;
}

namespace {

// What the watch keeps of one frame's node.
struct WatchedNode {
    int fd = -1;
    // Where the node's reports carry the first contact; nothing when its descriptor has none.
    std::optional<TouchReportLayout> layout;
    // Where the frame's last report of a touching contact put it.
    std::optional<std::pair<double, double>> position;
};

class HidrawInputWatch : public TouchSourceWatch {
public:
    explicit HidrawInputWatch(std::vector<WatchedNode> nodes) : m_nodes(std::move(nodes)) {}
    ~HidrawInputWatch() override
    {
        for (const WatchedNode &node : m_nodes)
            ::close(node.fd);
    }

    std::optional<int> currentSource() override
    {
        update();
        return m_answer;
    }

    std::optional<std::pair<double, double>> currentFramePosition() override
    {
        update();
        if (!m_answer)
            return std::nullopt;
        return m_nodes[size_t(*m_answer)].position;
    }

private:
    // Reads what every node has waiting and decides anew which frame the touch is from. Both
    // questions of one event ask this, in either order: the second finds nothing new and gets the
    // same answer.
    void update()
    {
        // Every node is drained, so that what is found next time arrived after this event.
        std::vector<int> delivered;
        for (std::size_t i = 0; i < m_nodes.size(); ++i) {
            if (drain(m_nodes[i]))
                delivered.push_back(int(i));
        }
        // Nothing new: the answer stands (a contact resting still sends nothing).
        if (delivered.empty())
            return;
        // A frame keeps reporting for a moment after its contact lifted: with another frame's reports
        // beside those, the touch is the other frame's.
        if (delivered.size() > 1 && m_last)
            delivered.erase(std::remove(delivered.begin(), delivered.end(), *m_last), delivered.end());
        if (delivered.size() > 1) {
            m_answer.reset();
            return;
        }
        m_last = delivered.front();
        m_answer = m_last;
    }

    // Whether the node had reports waiting; reads them all, one report per read as hidraw hands
    // them over, and keeps where the last one of a touching contact put it. A lift report's
    // position is not the touch's (some frames report a lift at 0, 0), so it changes nothing.
    static bool drain(WatchedNode &node)
    {
        bool any = false;
        quint8 buffer[4096];
        for (int reads = 0; reads < 256; ++reads) {
            const ssize_t n = ::read(node.fd, buffer, sizeof buffer);
            if (n > 0) {
                any = true;
                if (!node.layout)
                    continue;
                const std::optional<TouchContactReport> contact = decodeTouchReport(*node.layout, buffer, size_t(n));
                if (contact && contact->touching)
                    node.position = contact->position;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        return any;
    }

    std::vector<WatchedNode> m_nodes;
    std::optional<int> m_last;   // the frame the last touch that could be told came from
    std::optional<int> m_answer; // the frame of the current touch; nothing when it cannot be told
};

// The report descriptor of the device behind an open node, asked of the node itself, so that it is
// the descriptor of the device that delivers the reports even when the node's number was reused. A
// node that is not a hidraw device (the tests' FIFOs) cannot answer; its descriptor comes from sysfs.
std::optional<QByteArray> descriptorOfNode(int fd, const QString &sysfsDescriptor)
{
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0) {
        if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
            return std::nullopt;
        hidraw_report_descriptor descriptor{};
        descriptor.size = quint32(size);
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) != 0)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char *>(descriptor.value), size);
    }
    if (errno == ENOTTY || errno == EINVAL)
        return readSmallFile(sysfsDescriptor);
    return std::nullopt;
}

} // namespace

std::unique_ptr<TouchSourceWatch> LinuxHidBackend::watchInputs(const QStringList &paths)
{
    std::vector<WatchedNode> nodes;
    const auto giveUp = [&nodes] {
        for (const WatchedNode &node : nodes)
            ::close(node.fd);
        return nullptr;
    };
    for (const QString &path : paths) {
        QString node;
        int collection = 0;
        if (!splitPath(path, node, collection))
            return giveUp();
        const QByteArray devPath = QFile::encodeName(m_devRoot + QLatin1Char('/') + node);
        int fd;
        do {
            fd = ::open(devPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int e = errno;
            fail(errorFromErrno(e), e);
            qWarning("velmira: cannot read the touches of %s (%s): which frame is touched, and where, cannot be told",
                     devPath.constData(), qPrintable(lastErrorText()));
            return giveUp();
        }
        WatchedNode watched;
        watched.fd = fd;
        const std::optional<QByteArray> descriptor =
            descriptorOfNode(fd, m_sysRoot + QLatin1Char('/') + node + QStringLiteral("/device/report_descriptor"));
        if (descriptor)
            watched.layout = parseTouchLayout(*descriptor);
        nodes.push_back(std::move(watched));
    }
    return std::make_unique<HidrawInputWatch>(std::move(nodes));
}

void LinuxHidBackend::close(HidHandle handle)
{
    const auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return;
    if (it->second.fd >= 0)
        ::close(it->second.fd);
    m_handles.erase(it);
}

void LinuxHidBackend::fail(quint32 code, int systemError)
{
    m_lastError = code;
    m_lastErrno = systemError;
}

QString LinuxHidBackend::lastErrorText() const
{
    if (m_lastErrno == 0)
        return HidBackend::lastErrorText();
    const char *name = strerrorname_np(m_lastErrno);
    const QString text = QString::fromLocal8Bit(std::strerror(m_lastErrno));
    return name ? QStringLiteral("%1 (%2)").arg(QLatin1String(name), text)
                : QStringLiteral("errno %1 (%2)").arg(m_lastErrno).arg(text);
}

LinuxHidBackend::Entry *LinuxHidBackend::entryFor(HidHandle handle)
{
    const auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : &it->second;
}

bool LinuxHidBackend::attributes(HidHandle handle, HidAttributes &out)
{
    const Entry *entry = entryFor(handle);
    if (!entry || !entry->uevent.hasId)
        return false;
    out = HidAttributes();
    out.vendorId = entry->uevent.vendorId;
    out.productId = entry->uevent.productId;
    out.bus = entry->uevent.bus;
    return true;
}

bool LinuxHidBackend::caps(HidHandle handle, HidCaps &out)
{
    const Entry *entry = entryFor(handle);
    if (!entry || !entry->caps)
        return false;
    out = *entry->caps;
    return true;
}

// hidraw keeps a fixed queue per reader; there is nothing to set.
bool LinuxHidBackend::setNumInputBuffers(HidHandle handle, int) { return entryFor(handle) != nullptr; }

bool LinuxHidBackend::manufacturerString(HidHandle handle, QString &out)
{
    const Entry *entry = entryFor(handle);
    if (!entry || entry->manufacturer.isEmpty())
        return false;
    out = entry->manufacturer;
    return true;
}

bool LinuxHidBackend::productString(HidHandle handle, QString &out)
{
    const Entry *entry = entryFor(handle);
    if (!entry || entry->product.isEmpty())
        return false;
    out = entry->product;
    return true;
}

bool LinuxHidBackend::write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written)
{
    if (written)
        *written = 0;
    const Entry *entry = entryFor(handle);
    if (!entry || entry->access != HidAccess::Write || entry->fd < 0 || (!data && length > 0)) {
        fail(error::AccessDenied, EBADF);
        return false;
    }
    // One write(2) is one report; a report split over two writes would be two reports.
    ssize_t n;
    do {
        n = ::write(entry->fd, data, length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int e = errno;
        fail(errorFromErrno(e), e);
        return false;
    }
    if (written)
        *written = quint32(n);
    if (quint64(n) != length) {
        fail(error::GenFailure);
        return false;
    }
    return true;
}

} // namespace platform
