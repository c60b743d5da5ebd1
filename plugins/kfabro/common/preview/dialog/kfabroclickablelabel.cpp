/*
 * Maps the mouse state of a label to an index from 0 to 2 and uses it to pick the text and
 * background colours from two lists.
 */
#include "kfabroclickablelabel.h"

#include <kappskin.h>

#include <QPainter>
#include <QPainterPath>

KFabroClickableLabel::KFabroClickableLabel(QWidget *parent) : KLiteClickableLabel(parent) {}

void KFabroClickableLabel::setTextColors(const QList<QColor> &colors)
{
    m_textColors = colors;
    update();
}

void KFabroClickableLabel::setBackgroundColors(const QList<QColor> &colors)
{
    m_backgroundColors = colors;
    update();
}

int KFabroClickableLabel::stateIndex() const
{
    // Pressed is tested first, so a label that is both pressed and hovered gives 2.
    if (isMouseDown())
        return 2;
    return isMouseHovering() ? 1 : 0;
}

QColor KFabroClickableLabel::textColor(const QString &, const QColor &defaultColor)
{
    // The exact size check keeps at() within range, since stateIndex() returns at most 2.
    if (m_textColors.size() != 3)
        return defaultColor;
    return m_textColors.at(stateIndex());
}

void KFabroClickableLabel::paintEvent(QPaintEvent *event)
{
    if (m_textColors.size() == 3)
        KLiteClickableLabel::paintEvent(event);
    else
        QLabel::paintEvent(event);
    if (m_backgroundColors.size() != 3)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(KDrawHelper::getBoundPath(QRectF(rect()), 4, KDrawHelper::AllCorners),
                     m_backgroundColors.at(stateIndex()));
}
