/*
 * Picks two fallback families by one exact, case-sensitive name test; any other name gets the sans
 * pair.
 */
#include "mainwindow/FontFallbacks.h"

QStringList familiesWithFallbacks(const QString &family)
{
    if (family == QStringLiteral("新宋体"))
        return {family, QStringLiteral("DejaVu Serif Condensed"), QStringLiteral("Liberation Serif")};
    return {family, QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow")};
}
