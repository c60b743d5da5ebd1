// The lite framework's frames of online pages: a popup window (KPopupWidget)
// and the frame of an online page embedded in a task pane or shown on its own
// (KxOnlineWidget; its dynamic property "NoEmbeding" set true says the page
// is not embedded).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QWidget>

class KHOST_API KPopupWidget : public QWidget
{
    Q_OBJECT
public:
    // A frameless tool window above its parent's window.
    explicit KPopupWidget(QWidget *parent = nullptr);
};
