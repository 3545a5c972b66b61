#pragma once

#include "Descriptors.h"

#include <QByteArray>
#include <QString>

// Report descriptors of the frames the guest makes, by name.
namespace guestframes {

// A short item of the reserved type 3: the kernel's parser skips it, ours refuses the descriptor.
inline QByteArray reservedItem() { return QByteArray::fromHex("0c"); }

// "frame": the touch frame; "vendor-first": its collections with the vendor one first (Wine ignores a
// device whose first collection is a digitizer); "no-vendor": digitizer and mouse only; "refused": the frame with a
// reserved item after its collections; "report-5": a vendor collection whose 63-byte output report is
// report 5, not 6; "usage-0-fields": the vendor collection alone, its fields of usage 0. Empty for an
// unknown name.
inline QByteArray descriptor(const QString &name)
{
    if (name == QLatin1String("frame"))
        return descriptors::touchFrame();
    if (name == QLatin1String("vendor-first"))
        return descriptors::vendor() + descriptors::digitizer() + descriptors::mouse();
    if (name == QLatin1String("no-vendor"))
        return descriptors::digitizer() + descriptors::mouse();
    if (name == QLatin1String("refused"))
        return descriptors::touchFrame() + reservedItem();
    if (name == QLatin1String("usage-0-fields"))
        return descriptors::vendorUsageZeroFields();
    if (name == QLatin1String("report-5"))
        return descriptors::digitizer() + descriptors::mouse() + descriptors::vendorReport5Only();
    return QByteArray();
}

} // namespace guestframes
