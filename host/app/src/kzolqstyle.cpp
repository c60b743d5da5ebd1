/*
 * Scales lengths and sizes from 96 dpi to the screen's horizontal dpi, read anew on each call. At
 * 144 dpi the factor is 1.5, so 10 x 5 becomes 15 x 8.
 */
#include "kzolqstyle.h"

#include <windows.h>

#include <cmath>

namespace {

double screenScale()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

} // namespace

double KZOLQStyle::dpiScaled(double value)
{
    return value * screenScale();
}

QSize KZOLQStyle::dpiScaledSize(const QSize &size)
{
    const double scale = screenScale();
    return QSize(static_cast<int>(std::lround(size.width() * scale)),
                 static_cast<int>(std::lround(size.height() * scale)));
}
