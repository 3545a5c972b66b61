#include "controller/HID.h"

// Not wired to the device yet: no interface is ever found.

HID::HID(platform::HidBackend &backend) : m_backend(backend) {}

HID::~HID() { close(); }

int HID::countDevices(platform::HidBackend &, int, int, int, int) { return 0; }

bool HID::open(int, int, int, int, int) { return false; }

void HID::close()
{
    if (!m_opened)
        return;
    m_opened = false;
}

bool HID::writeReport(quint8, const quint8 *, quint32, quint32 *) { return false; }

int HID::inputReportLength() const { return m_caps.inputReportByteLength; }
int HID::outputReportLength() const { return m_caps.outputReportByteLength; }
int HID::featureReportLength() const { return m_caps.featureReportByteLength; }
