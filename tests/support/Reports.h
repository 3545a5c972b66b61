#pragma once

#include <QByteArray>

// A report as it reaches the frame: the given head in hex digits, then zeros to its length.
inline QByteArray expectedReport(const char *hexHead, int length = 64)
{
    const QByteArray head = QByteArray::fromHex(hexHead);
    return head + QByteArray(length - head.size(), '\0');
}
