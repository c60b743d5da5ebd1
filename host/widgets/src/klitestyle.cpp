/*
 * Converts lengths, sizes and rectangles from 96-dpi units to the primary screen's logical
 * resolution. Sizes and rectangles are truncated to whole pixels: at 144 dpi the factor is 1.5 and
 * 5 x 3 becomes 7 x 4.
 */
#include <klitestyle.h>

#include <QGuiApplication>
#include <QScreen>

double KLiteStyle::dpi()
{
    // Without a QGuiApplication the cast gives null and the factor stays 1.0.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

double KLiteStyle::dpiScaled(double value)
{
    return value * dpi();
}

QSize KLiteStyle::dpiScaledSize(const QSize &size)
{
    const double factor = dpi();
    return QSize(int(size.width() * factor), int(size.height() * factor));
}

QRect KLiteStyle::dpiScaledRect(const QRect &rect)
{
    const double factor = dpi();
    return QRect(int(rect.x() * factor), int(rect.y() * factor), int(rect.width() * factor),
                 int(rect.height() * factor));
}
