/*
 * Paints an eased shadow as nested outlines and places the frame around its host. Painting depends
 * only on the frame's own size and thickness, while the geometry is worked out from the host's
 * place on the screen.
 */
#include "kliteshadowborderex.h"

#include <kappskin.h>
#include <kzolqstyle.h>

#include <QEasingCurve>
#include <QPainter>

KLiteShadowBorderEx::KLiteShadowBorderEx(QWidget *host, QWidget *parent, bool flag, int thickness)
    : KLiteShadowBorder(host, parent, flag, thickness, QString())
{
    setBorderThickness(thickness);
}

void KLiteShadowBorderEx::paintEvent(QPaintEvent *)
{
    // A thickness of 0 has nothing to draw, and the loop below divides by it.
    const int t = borderThickness();
    if (t <= 0)
        return;
    const QRect inner = rect().adjusted(t, t, -t, -t);
    const QEasingCurve curve(QEasingCurve::OutCirc);
    const int radius = int(KZOLQStyle::dpiScaled(4));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < t; ++i) {
        const QRectF outline = inner.adjusted(-i, -i, i, i);
        // With t = 10, step 0 gives alpha 30, step 5 gives 4 and step 9 gives 0.
        const int alpha = int((1 - curve.valueForProgress(double(i) / t)) * 30);
        painter.setPen(QColor(0, 0, 0, alpha));
        painter.drawPath(KDrawHelper::getBoundPath(outline, radius, KDrawHelper::AllCorners));
    }
}

void KLiteShadowBorderEx::updateBorderGeometry()
{
    QWidget *host = hostWidget();
    if (!host)
        return;
    QRect hostRect = host->geometry();
    // geometry() is relative to the host's parent, so the corner is replaced by its global
    // position.
    hostRect.moveTopLeft(host->mapToGlobal(QPoint(0, 0)));
    // The native window moves without repainting; here the frame's geometry is set.
    setGeometry(rectFromHost(hostRect));
}
