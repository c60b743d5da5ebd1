// The lite framework's DPI scaling of logical pixel values: the screen's
// logical dots per inch over 96 (QT_FONT_DPI=96 gives 1 offscreen).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QRect>
#include <QSize>

class KHOST_API KLiteStyle
{
public:
    // The scale factor of the primary screen; 1 without a screen.
    static double dpi();
    // Scaled values; an integer result is truncated toward zero.
    static double dpiScaled(double value);
    static QSize dpiScaledSize(const QSize &size);
    static QRect dpiScaledRect(const QRect &rect);
};
