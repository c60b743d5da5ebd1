/*
 * Turns one opacity into two style sheets, the toast's and its child's. At 0.5 the background gets
 * alpha 102 (0.5 * 0.8 * 255) and the text 127.
 */
#include "ktoast.h"

namespace {

int alphaOf(double opacity)
{
    return int(qBound(0.0, opacity, 1.0) * 255);
}

} // namespace

KToast::KToast(QWidget *parent) : QWidget(parent)
{
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
}

void KToast::setBackgroudOpacity(double opacity)
{
    m_backgroudOpacity = opacity;
    setStyleSheet(backgroundStyleSheet(opacity));
    if (m_child)
        m_child->setStyleSheet(childStyleSheet(opacity));
}

QString KToast::backgroundStyleSheet(double opacity) const
{
    return QStringLiteral("KToast { background-color: rgba(0, 0, 0, %1); border-radius: 4px; }")
        .arg(alphaOf(opacity * 0.8));
}

QString KToast::childStyleSheet(double opacity) const
{
    return QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;").arg(alphaOf(opacity));
}
