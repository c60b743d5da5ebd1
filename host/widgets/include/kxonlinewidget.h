// The lite framework's frame of an online page (see kpopupwidget.h).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QWidget>

class KHOST_API KxOnlineWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KxOnlineWidget(QWidget *parent = nullptr);
};
