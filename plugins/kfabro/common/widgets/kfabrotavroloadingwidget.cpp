/*
 * Keeps the loading view's index and turns its two time-out slots into signals for connected code.
 */
#include "kfabrotavroloadingwidget.h"

KFabroTavroLoadingWidget::KFabroTavroLoadingWidget(QWidget *parent) : QWidget(parent) {}

void KFabroTavroLoadingWidget::setIndex(int index)
{
    m_index = index;
}

void KFabroTavroLoadingWidget::onWaitTimerout()
{
    emit signalTimeout();
}

void KFabroTavroLoadingWidget::onTimeout()
{
    emit onLoadError();
}
