#pragma once

#include "platform/Platform.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <glib.h>

#include <optional>
#include <vector>

// The pieces of GNOME's mapping that need no session: mutter's monitors as its DisplayConfig lists
// them, which of them a screen is, and the value of the touchscreen's "output" key.
namespace platform::gnome {

// One monitor as mutter names it: its connector and the identity mutter read from its EDID, which is
// what the touchscreen settings match.
struct MutterMonitor {
    QString connector; // "DP-1", "Meta-0"
    QString vendor;    // the EDID's three-letter maker ("DEL"), as mutter gives it
    QString product;
    QString serial;
    QRect geometry; // where its logical monitor sits on the desktop; null when it is not in the layout
};

// The monitors of a reply to org.gnome.Mutter.DisplayConfig.GetCurrentState, in mutter's order;
// empty when the reply is not of that method's type.
std::vector<MutterMonitor> monitorsOfState(GVariant *state);

// How a screen was recognised among mutter's monitors.
enum class MonitorMatch {
    Connector, // the screen's name is the monitor's connector (Qt on Wayland, or an X server that names its outputs so)
    Identity,  // the same maker, model and serial as Qt read from the EDID
    Rectangle, // the one monitor that covers exactly the screen's rectangle (Xwayland names its outputs XWAYLAND0...)
    None,
};

struct MonitorChoice {
    int index = -1; // into the monitors given; -1 with None
    MonitorMatch match = MonitorMatch::None;
};

// The monitor that is screen: by connector first, else by EDID identity, else by rectangle; a way
// that fits more than one monitor chooses none.
MonitorChoice chooseMonitor(const std::vector<MutterMonitor> &monitors, const DesktopScreen &screen);

// "connector", "EDID identity", "rectangle", for the log.
QString describeMatch(MonitorMatch match);

// Whether another monitor has the same vendor, product and serial: three values cannot tell them apart.
bool hasTwin(const std::vector<MutterMonitor> &monitors, int index);

// The touchscreen's settings path for a device: mutter keys it by vendor and product ID, lower-case hex.
QString touchscreenPath(quint16 vendorId, quint16 productId);

// The "output" key's value for a monitor: vendor, product, serial, and the connector as a fourth
// element for a mutter that reads one (a mutter that does not ignores a value of four altogether).
QStringList outputValue(const MutterMonitor &monitor, bool withConnector);

// The value as the key holds it (type "as"), floating.
GVariant *outputVariant(const QStringList &value);

// Which libmutter a process runs, from its /proc/PID/maps ("libmutter-11.so.0"; since mutter 40,
// libmutter-N is mutter N + 32, so 11 is mutter 43); nothing when it maps none.
std::optional<int> libmutterApi(const QByteArray &maps);

// mutter 46 (libmutter-14) is the first to read the connector as a fourth element; before it a value
// of any length other than three is rejected with a warning and the device left unmapped.
inline bool takesConnector(int libmutterApi) { return libmutterApi >= 14; }

} // namespace platform::gnome
