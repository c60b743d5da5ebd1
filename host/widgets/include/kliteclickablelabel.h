// The lite framework's label that acts as a link: a left click (press and
// release inside the label) emits clicked().
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QLabel>

class KHOST_API KLiteClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KLiteClickableLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
