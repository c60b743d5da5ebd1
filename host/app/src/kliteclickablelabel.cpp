/*
 * Paints its text itself and emits labelClicked when a left press and its release both land on the
 * label. The mouse and hover handlers keep two flags and ask for a repaint; paintEvent reads the
 * hover flag to decide on the underline.
 */
#include "kliteclickablelabel.h"

#include <QMouseEvent>
#include <QPainter>

KLiteClickableLabel::KLiteClickableLabel(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_Hover);
}

void KLiteClickableLabel::setUnderlineMode(bool underline)
{
    m_underline = underline;
    update();
}

QColor KLiteClickableLabel::textColor(const QString &, const QColor &defaultColor)
{
    return defaultColor;
}

void KLiteClickableLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(m_underline && m_hovering);
    painter.setFont(font);
    painter.setPen(textColor(QStringLiteral("text"), palette().color(QPalette::WindowText)));
    // Drawn directly with the alignment as the only flags, so rich text markup and word wrap have
    // no effect.
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void KLiteClickableLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_mouseDown = true;
        update();
    }
    QLabel::mousePressEvent(event);
}

void KLiteClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied before the flag is cleared, because the click test below runs after the base class
    // call.
    const bool wasDown = m_mouseDown;
    if (event->button() == Qt::LeftButton) {
        m_mouseDown = false;
        update();
    }
    QLabel::mouseReleaseEvent(event);
    // The receiver may delete the label: the signal comes last.
    if (wasDown && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit labelClicked();
}

void KLiteClickableLabel::enterEvent(QEvent *event)
{
    m_hovering = true;
    update();
    QLabel::enterEvent(event);
}

void KLiteClickableLabel::leaveEvent(QEvent *event)
{
    m_hovering = false;
    // Leaving cancels a pending press, so a release that comes afterwards emits no click.
    m_mouseDown = false;
    update();
    QLabel::leaveEvent(event);
}
