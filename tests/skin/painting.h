#pragma once

// Pixel sampling for the painters' tests: paint into an image of a known
// background and read back what changed.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QScreen>

#include <functional>

namespace skintest {

inline QImage paintImage(const QSize &size, const QColor &background,
                         const std::function<void(QPainter *)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    paint(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

inline QColor pixelAt(const QImage &image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

inline bool near(const QColor &a, const QColor &b, int tolerance = 0)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance && qAbs(a.alpha() - b.alpha()) <= tolerance;
}

// Pixels in r that are not the background.
inline int inkIn(const QImage &image, const QRect &r, const QColor &background)
{
    int count = 0;
    for (int y = qMax(r.top(), 0); y <= qMin(r.bottom(), image.height() - 1); ++y)
        for (int x = qMax(r.left(), 0); x <= qMin(r.right(), image.width() - 1); ++x)
            count += image.pixel(x, y) != background.rgba();
    return count;
}

// Pixels in r within tolerance of color.
inline int pixelsNear(const QImage &image, const QRect &r, const QColor &color, int tolerance)
{
    int count = 0;
    for (int y = qMax(r.top(), 0); y <= qMin(r.bottom(), image.height() - 1); ++y)
        for (int x = qMax(r.left(), 0); x <= qMin(r.right(), image.width() - 1); ++x)
            count += near(pixelAt(image, x, y), color, tolerance);
    return count;
}

inline double dpiFactor()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0;
}

} // namespace skintest
