/*
 * Paints placeholder bars where content is still to come, with an optional highlight that sweeps
 * across them. The base widget owns the timer, the colour and the painting, while the derived
 * widget works out the bars from its current size at each paint, so a resize needs no bookkeeping.
 * A timer tick moves the sweep position and requests a repaint. The timer is started by the show
 * event and stopped by the hide event, so a hidden widget costs no ticks.
 */
#include <kappskin.h>
#include <kliteskeletonwaitingwidget.h>
#include <klitestyle.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

KLiteSkeletonWaitingWidgetBase::KLiteSkeletonWaitingWidgetBase(QWidget *parent, bool animated)
    : QWidget(parent), m_sweepTimer(new QTimer(this)), m_animated(animated)
{
    m_sweepTimer->setInterval(40);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] {
        // Counting from 0, the position runs 4, 8 and so on to 100 and then wraps to 0: 26 ticks
        // of 40 ms, about one second a pass.
        m_sweep = (m_sweep + 4) % 104;
        update();
    });
    resetBaseColor();
}

void KLiteSkeletonWaitingWidgetBase::resetBaseColor()
{
    m_baseColor = KDrawHelper::getColorFromTheme(QStringLiteral("KLiteSkeleton"), QStringLiteral("baseColor"),
                                                 QColor(0xeb, 0xeb, 0xeb));
    // This only schedules a paint, so the constructor can call the method before the derived class
    // and its bars() exist.
    update();
}

bool KLiteSkeletonWaitingWidgetBase::isSweeping() const
{
    return m_sweepTimer->isActive();
}

void KLiteSkeletonWaitingWidgetBase::showEvent(QShowEvent *event)
{
    if (m_animated)
        m_sweepTimer->start();
    QWidget::showEvent(event);
}

void KLiteSkeletonWaitingWidgetBase::hideEvent(QHideEvent *event)
{
    m_sweepTimer->stop();
    QWidget::hideEvent(event);
}

void KLiteSkeletonWaitingWidgetBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = KLiteStyle::dpiScaled(3);
    const double band = width() * m_sweep / 100.0;
    // At width 400 and position 50 the centre is 200 and the gradient spans 100 to 300. Beyond its
    // ends the gradient continues in the end colours, so the rest of each bar keeps the base
    // colour.
    QLinearGradient gradient(band - width() / 4.0, 0, band + width() / 4.0, 0);
    gradient.setColorAt(0, m_baseColor);
    gradient.setColorAt(0.5, m_baseColor.lighter(108));
    gradient.setColorAt(1, m_baseColor);
    painter.setBrush(isSweeping() ? QBrush(gradient) : QBrush(m_baseColor));
    for (const QRect &bar : bars())
        painter.drawRoundedRect(bar, radius, radius);
}

KLiteSkeletonWaitingWidget::KLiteSkeletonWaitingWidget(QWidget *parent, KSKeletonWaitWidgetType type, bool animated)
    : KLiteSkeletonWaitingWidgetBase(parent, animated), m_type(type)
{
}

QList<QRect> KLiteSkeletonWaitingWidget::bars() const
{
    QList<QRect> result;
    const int margin = int(KLiteStyle::dpiScaled(16));
    const int gap = int(KLiteStyle::dpiScaled(12));
    if (m_type == KSKeletonWaitGrid) {
        const int card = int(KLiteStyle::dpiScaled(96));
        // Only whole cards are placed. At scale 1 and width 360 they start at 16, 124 and 232; a
        // fourth at 340 would end at 436, past the limit of 344.
        for (int y = margin; y + card <= height() - margin; y += card + gap) {
            for (int x = margin; x + card <= width() - margin; x += card + gap)
                result.append(QRect(x, y, card, card));
        }
        return result;
    }
    const int row = int(KLiteStyle::dpiScaled(40));
    const int line = int(KLiteStyle::dpiScaled(12));
    for (int y = margin; y + row <= height() - margin; y += row + gap) {
        result.append(QRect(margin, y, row, row));
        const int left = margin + row + gap;
        const int full = width() - margin - left;
        // A widget too narrow for text lines keeps its square. At scale 1 and width 360 the lines
        // start at 68 and are 276 and 165 wide.
        if (full <= 0)
            continue;
        result.append(QRect(left, y + int(KLiteStyle::dpiScaled(4)), full, line));
        result.append(QRect(left, y + row - line - int(KLiteStyle::dpiScaled(4)), full * 3 / 5, line));
    }
    return result;
}
