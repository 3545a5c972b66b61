#pragma once

#include <QString>

#include <array>

// The values of an X input device's "Coordinate Transformation Matrix" that put its whole range onto one
// area of the root window, computed as `xinput map-to-output` computes them, so that a frame mapped by
// this program and one mapped by hand carry the same property.
namespace platform::x11 {

// Row-major 3 × 3, as the property holds it: it takes the device's position, in fractions of its range,
// to fractions of the root window.
using Matrix = std::array<float, 9>;

// RandR's rotation and reflection bits of a CRTC (the protocol's values).
enum Rotation : unsigned {
    Rotate0 = 1,
    Rotate90 = 2,
    Rotate180 = 4,
    Rotate270 = 8,
    ReflectX = 16,
    ReflectY = 32,
};

// An area of the root window in X pixels: a CRTC's x, y, width and height (already the rotated size, as
// the server reports it) and its rotation.
struct OutputArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    unsigned rotation = Rotate0;
};

Matrix identityMatrix();
// The matrix that maps a device's range onto the area inside a root window of that size. The root must
// not be empty.
Matrix transformationMatrix(const OutputArea &area, int rootWidth, int rootHeight);
// Equal as far as the property's floats can tell; a matrix read back from the server compares equal to
// the one written.
bool sameMatrix(const Matrix &a, const Matrix &b);
// "0.5 0 0.5 0 1 0 0 0 1": the nine values as `xinput set-prop` takes them.
QString matrixText(const Matrix &m);

} // namespace platform::x11
