/*
 * Provides two- and four-component vectors as templates over the number type, with operators and
 * free functions that return new values and leave their operands unchanged. Everything works
 * component by component except dot(), which sums the products, and length(), which is the root of
 * a vector's dot product with itself.
 */
#pragma once

#include <algorithm>
#include <cmath>

// Small plain vectors for the distance functions: stack values with the
// component-wise arithmetic the formulas are written in.
namespace graphicvector {

template<typename T>
struct vec2
{
    T x = T();
    T y = T();

    constexpr vec2() = default;
    constexpr vec2(T x_, T y_) : x(x_), y(y_) {}
    // Explicit, so a plain number never turns into a vector unnoticed: v + 1.0 does not compile,
    // and a comparison with zero is spelled max(v, vec2(0.0)).
    constexpr explicit vec2(T v) : x(v), y(v) {}

    constexpr vec2 operator+(const vec2& o) const { return {x + o.x, y + o.y}; }
    constexpr vec2 operator-(const vec2& o) const { return {x - o.x, y - o.y}; }
    constexpr vec2 operator-() const { return {-x, -y}; }
    constexpr vec2 operator*(T s) const { return {x * s, y * s}; }
    // Divides without a check: zero gives infinities or NaN for floating-point T and is undefined
    // for integers, so callers rule it out first.
    constexpr vec2 operator/(T s) const { return {x / s, y / s}; }
    // Exact comparison without a tolerance; a vector holding NaN is unequal even to itself.
    constexpr bool operator==(const vec2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const vec2& o) const { return !(*this == o); }
};

// Both arguments deduce T, so the scalar must have the component type: 2.0 * v compiles for
// doubles, 2 * v does not, while v * 2 converts.
template<typename T>
constexpr vec2<T> operator*(T s, const vec2<T>& v)
{
    return v * s;
}

template<typename T>
struct vec4
{
    T x = T();
    T y = T();
    T z = T();
    T w = T();

    constexpr vec4() = default;
    constexpr vec4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

    constexpr vec4 operator+(const vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr vec4 operator-(const vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr vec4 operator*(T s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const vec4& o) const { return !(*this == o); }
};

template<typename T>
vec2<T> abs(const vec2<T>& v)
{
    return {std::abs(v.x), std::abs(v.y)};
}

template<typename T>
vec4<T> abs(const vec4<T>& v)
{
    return {std::abs(v.x), std::abs(v.y), std::abs(v.z), std::abs(v.w)};
}

// Picks per component, so the result may be neither argument: (1, 5) and (3, 2) give (3, 5).
template<typename T>
constexpr vec2<T> max(const vec2<T>& a, const vec2<T>& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y)};
}

template<typename T>
constexpr vec2<T> min(const vec2<T>& a, const vec2<T>& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y)};
}

template<typename T>
constexpr vec4<T> max(const vec4<T>& a, const vec4<T>& b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}

template<typename T>
constexpr vec4<T> min(const vec4<T>& a, const vec4<T>& b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}

template<typename T>
constexpr T dot(const vec2<T>& a, const vec2<T>& b)
{
    return a.x * b.x + a.y * b.y;
}

template<typename T>
constexpr T dot(const vec4<T>& a, const vec4<T>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// (3, 4) gives 5. The root is converted back to T, so an integer (1, 1) gives 1.
template<typename T>
T length(const vec2<T>& v)
{
    return std::sqrt(dot(v, v));
}

template<typename T>
T length(const vec4<T>& v)
{
    return std::sqrt(dot(v, v));
}

} // namespace graphicvector
