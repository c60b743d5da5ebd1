/*
 * Constructs two bare widgets, the popup as a frameless tool window.
 */
#include <kpopupwidget.h>
#include <kxonlinewidget.h>

KPopupWidget::KPopupWidget(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {}

KxOnlineWidget::KxOnlineWidget(QWidget *parent) : QWidget(parent) {}
