#include "kfabrocommondragablewidget.h"

#include <klitestyle.h>

#include <QCursor>
#include <QMouseEvent>
#include <QToolButton>

void KFabroCommonDragableWidget::onDragWidget()
{
    m_dragOrigin = QCursor::pos();
    m_dragging = true;
}

void KFabroCommonDragableWidget::onSetDragArea(QRect rect)
{
    // This host's container gives the page's coordinates in logical pixels:
    // only a high density scales them.
    m_dragArea = KLiteStyle::dpi() >= 1.5 ? KLiteStyle::dpiScaledRect(rect) : rect;
}

void KFabroCommonDragableWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragArea.contains(event->pos())) {
        m_dragOrigin = event->globalPos();
        m_dragging = true;
    }
    KFabroCommonWebWidget::mousePressEvent(event);
}

void KFabroCommonDragableWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        const QPoint travel = event->globalPos() - m_dragOrigin;
        m_dragOrigin = event->globalPos();
        window()->move(window()->pos() + travel);
    }
    KFabroCommonWebWidget::mouseMoveEvent(event);
}

void KFabroCommonDragableWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    KFabroCommonWebWidget::mouseReleaseEvent(event);
}

KFabroCommonWebDiaglog::KFabroCommonWebDiaglog(QWidget *parent, KSKeletonWaitWidgetType skeletonType,
                                               const QString &pluginName, int pageMode)
    : KFabroCommonDragableWidget(parent, skeletonType, pluginName, pageMode)
{
    auto *button = new QToolButton(this);
    button->setText(QStringLiteral("\u00d7"));
    button->setAutoRaise(true);
    button->setFixedSize(KLiteStyle::dpiScaledSize(QSize(24, 24)));
    connect(button, &QToolButton::clicked, this, &KFabroCommonWebDiaglog::onCloseBtnClicked);
    connect(this, &KFabroCommonWebWidget::loadFinished, this, &KFabroCommonWebDiaglog::onWebLoadFinished);
    m_closeButton = button;
}

void KFabroCommonWebDiaglog::resizeEvent(QResizeEvent *event)
{
    KFabroCommonDragableWidget::resizeEvent(event);
    if (m_closeButton) {
        m_closeButton->move(width() - m_closeButton->width(), 0);
        m_closeButton->raise();
    }
}

void KFabroCommonWebDiaglog::onCloseBtnClicked()
{
    closeWindow(1);
}

void KFabroCommonWebDiaglog::onHideCloseBtn()
{
    if (m_closeButton)
        m_closeButton->hide();
}

void KFabroCommonWebDiaglog::onWebLoadFinished()
{
    if (m_closeButton)
        m_closeButton->hide();
}
