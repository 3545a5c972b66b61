#include "platform/screens/X11Matrix.h"

#include <QStringList>

#include <charconv>
#include <cmath>

namespace platform::x11 {

namespace {

// Sets the translation and either the main diagonal (the device's axes keep their roles) or the other
// one (rotated a quarter turn: the device's x moves along the root's y).
void setScaleAndOffset(Matrix &m, float offsetX, float offsetY, float scale1, float scale2, bool mainDiagonal)
{
    m[2] = offsetX;
    m[5] = offsetY;
    if (mainDiagonal) {
        m[0] = scale1;
        m[4] = scale2;
    } else {
        m[0] = 0;
        m[4] = 0;
        m[1] = scale1;
        m[3] = scale2;
    }
}

} // namespace

Matrix identityMatrix() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Matrix transformationMatrix(const OutputArea &area, int rootWidth, int rootHeight)
{
    // Single precision from the quotients on, as xinput does, so that the floats come out bit for bit
    // the same as those of a mapping made by hand.
    const float x = float(1.0 * area.x / rootWidth);
    const float y = float(1.0 * area.y / rootHeight);
    const float w = float(1.0 * area.width / rootWidth);
    const float h = float(1.0 * area.height / rootHeight);

    Matrix m = identityMatrix();
    // Each of the 16 combinations of a rotation and a reflection written out rather than multiplied, so
    // that no rounding creeps in; a rotation and its opposite with both reflections are the same.
    const unsigned all = ReflectX | ReflectY;
    switch (area.rotation & (Rotate0 | Rotate90 | Rotate180 | Rotate270 | ReflectX | ReflectY)) {
    case Rotate0:
    case Rotate180 | all:
        setScaleAndOffset(m, x, y, w, h, true);
        break;
    case Rotate0 | ReflectX:
    case Rotate180 | ReflectY:
        setScaleAndOffset(m, x + w, y, -w, h, true);
        break;
    case Rotate0 | ReflectY:
    case Rotate180 | ReflectX:
        setScaleAndOffset(m, x, y + h, w, -h, true);
        break;
    case Rotate90:
    case Rotate270 | all:
        setScaleAndOffset(m, x + w, y, -w, h, false);
        break;
    case Rotate270:
    case Rotate90 | all:
        setScaleAndOffset(m, x, y + h, w, -h, false);
        break;
    case Rotate90 | ReflectX:
    case Rotate270 | ReflectY:
        setScaleAndOffset(m, x, y, w, h, false);
        break;
    case Rotate90 | ReflectY:
    case Rotate270 | ReflectX:
        setScaleAndOffset(m, x + w, y + h, -w, -h, false);
        break;
    case Rotate180:
    case Rotate0 | all:
        setScaleAndOffset(m, x + w, y + h, -w, -h, true);
        break;
    default: // no server reports other bits; the area as it stands
        setScaleAndOffset(m, x, y, w, h, true);
        break;
    }
    return m;
}

bool sameMatrix(const Matrix &a, const Matrix &b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(std::fabs(a[i] - b[i]) <= 1e-6f))
            return false;
    }
    return true;
}

QString matrixText(const Matrix &m)
{
    // The shortest text that reads back as the same float: 1.1, not 1.10000002.
    QStringList values;
    for (float v : m) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, v + 0.0f).ptr; // + 0: no "-0"
        values << QString::fromLatin1(text, int(end - text));
    }
    return values.join(QLatin1Char(' '));
}

} // namespace platform::x11
