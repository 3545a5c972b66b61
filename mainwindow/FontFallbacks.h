#pragma once

#include <QString>
#include <QStringList>

// The families the window and the calibration dialog ask for are Windows fonts. Where one is missing
// (on every Linux desktop), fontconfig would substitute a regular-width sans that overflows the fixed
// button widths, so each gets fallbacks that Debian ships and whose bold faces fit: a condensed face
// of the same kind (sans for "MS Shell Dlg 2" and "Aharoni", serif for the Song face "新宋体"), then a
// narrower one. The first entry is always the family asked for.
QStringList familiesWithFallbacks(const QString &family);
