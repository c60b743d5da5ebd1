// The suite's DPI scaling of logical sizes.
//
// Thread-safety: any thread.
#pragma once

#include <khost/khostglobal.h>

#include <QSize>

class KHOST_API KZOLQStyle
{
public:
    // The logical value scaled by the screen's pixel density (its logical
    // dots per inch over 96).
    static double dpiScaled(double value);
    static QSize dpiScaledSize(const QSize &size);
};
