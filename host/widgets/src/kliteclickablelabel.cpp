/*
 * A label whose mouse handlers keep a hover flag and a press flag and request a repaint, from
 * which paintEvent picks the underline and the colour. It draws the text itself instead of calling
 * QLabel, so rich text markup would appear as written.
 */
#include <kliteclickablelabel.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

KLiteClickableLabel::KLiteClickableLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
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
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void KLiteClickableLabel::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed while the left one is held clears the flag, which cancels the click.
    m_pressed = event->button() == Qt::LeftButton;
    update();
    QLabel::mousePressEvent(event);
}

void KLiteClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Worked out before m_pressed is reset below.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    update();
    QLabel::mouseReleaseEvent(event);
    if (!click)
        return;
    // Receivers may delete the label: the signals go last, the second only
    // while the label lives.
    QPointer<KLiteClickableLabel> self(this);
    emit clicked();
    if (self)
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
    // A release that arrives after the leave no longer counts as a click.
    m_pressed = false;
    update();
    QLabel::leaveEvent(event);
}
