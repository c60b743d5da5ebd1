/*
 * Draws a turning three-quarter arc. The timer runs between show and hide, and each tick advances
 * the angle and asks for a repaint.
 */
#include "kxnativewaitingwidget.h"

#include <QPainter>
#include <QTimer>

KxNativeWaitingWidget::KxNativeWaitingWidget(QWidget *parent, int angleStep)
    : QWidget(parent), m_angleStep(angleStep), m_timer(new QTimer(this))
{
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &KxNativeWaitingWidget::onSetTransformAngle);
}

void KxNativeWaitingWidget::onSetTransformAngle()
{
    m_angle += m_angleStep;
    if (isVisible())
        update();
}

void KxNativeWaitingWidget::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void KxNativeWaitingWidget::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void KxNativeWaitingWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    const int pen = qMax(2, side / 10);
    // The inset of a full pen width keeps the stroke, which reaches half a pen beyond the arc,
    // inside the widget: side 40 gives pen 4 and an arc 32 wide.
    const QRectF arc((width() - side) / 2.0 + pen, (height() - side) / 2.0 + pen, side - 2.0 * pen, side - 2.0 * pen);
    painter.setPen(QPen(QColor(0x41, 0x7f, 0xf9), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles counter-clockwise in sixteenths of a degree.
    painter.drawArc(arc, -m_angle * 16, 270 * 16);
}
