#pragma once

// The screen's logical horizontal DPI over 96, read once per process (from
// the first call made while a screen exists): every painter, metric and the
// loader's choice of scale folder use the same factor.
namespace skin::detail {

double dpiFactor();

// v at the factor, as a real number.
inline double scaled(double v)
{
    return v * dpiFactor();
}

// v at the factor, truncated toward zero.
inline int scaledInt(double v)
{
    return int(scaled(v));
}

} // namespace skin::detail
