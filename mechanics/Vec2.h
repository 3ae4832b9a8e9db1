// Vec2: the one geometric value type (world units, x right, y up) and its helpers.
// All comparisons are exact; there is no tolerance anywhere.
#pragma once

#include <cmath>

struct Vec2 {
    double x = 0.0;
    double y = 0.0;

    constexpr Vec2() = default;
    constexpr Vec2(double px, double py) : x(px), y(py) {}

    Vec2& operator+=(const Vec2& w) { x += w.x; y += w.y; return *this; }
    Vec2& operator-=(const Vec2& w) { x -= w.x; y -= w.y; return *this; }
};

inline Vec2 operator+(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }
inline Vec2 operator-(const Vec2& a, const Vec2& b) { return Vec2(a.x - b.x, a.y - b.y); }
inline Vec2 operator*(double s, const Vec2& v) { return Vec2(s * v.x, s * v.y); }
inline Vec2 operator*(const Vec2& v, double s) { return Vec2(s * v.x, s * v.y); }
inline Vec2 operator/(const Vec2& v, double s) { return Vec2(v.x / s, v.y / s); }
inline bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const Vec2& a, const Vec2& b) { return !(a == b); }

inline double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

// Signed area of the parallelogram; positive when b lies counter-clockwise of a.
inline double cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

inline double length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The zero vector gives (NaN, NaN).
inline Vec2 normalized(const Vec2& v) { return v / length(v); }

// Each component squared with its sign kept.
inline Vec2 signedSquare(const Vec2& v) { return Vec2(std::fabs(v.x) * v.x, std::fabs(v.y) * v.y); }

// v turned a quarter turn counter-clockwise, of length 1.
inline Vec2 unitNormal(const Vec2& v) { return normalized(Vec2(-v.y, v.x)); }

// v turned by angle radians counter-clockwise.
inline Vec2 rotated(const Vec2& v, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Vec2(c * v.x - s * v.y, s * v.x + c * v.y);
}

// Foot of the perpendicular from p onto the infinite line through a and b;
// p itself when a == b.
inline Vec2 projectOntoLine(const Vec2& p, const Vec2& a, const Vec2& b)
{
    if (a == b)
        return p;
    const Vec2 d = b - a;
    const double len = length(d);
    const double s = dot(d, p - a) / len;
    const Vec2 u = d / len;
    return a + s * u;
}

// 1 when p lies below the line through a and b by more than 0 and at most 1 unit.
inline int isJustBelow(const Vec2& p, const Vec2& a, const Vec2& b)
{
    if (a == b)
        return 0;
    const Vec2 n(a.y - b.y, b.x - a.x);
    const double c = dot(n, p - a) / length(n);
    if (a.x < b.x)
        return (-1.0 <= c && c < 0.0) ? 1 : 0;
    return (0.0 < c && c <= 1.0) ? 1 : 0;
}
