// The loading view of the host's in-app pages, as far as this module holds
// it: its signals, its two time-out slots and the "index" property.
// Thread-safety: the UI thread.
#pragma once

#include <QWidget>

class KFabroTavroLoadingWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int index READ index WRITE setIndex)
public:
    explicit KFabroTavroLoadingWidget(QWidget *parent = nullptr);

    int index() const { return m_index; }
    virtual void setIndex(int index);

signals:
    void signalReload();
    void signalTimeout();
    void onLoadError();

public slots:
    // The page took too long to come up: signalTimeout().
    virtual void onWaitTimerout();
    // The page's load gave up: onLoadError().
    virtual void onTimeout();

private:
    int m_index = 0;
};
