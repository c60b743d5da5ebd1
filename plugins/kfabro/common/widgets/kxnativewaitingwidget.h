// A spinner: an arc drawn at `angle` degrees, turned by `angleStep` at each
// step (onSetTransformAngle; a child timer steps it every 50 ms while the
// widget is shown).
// Thread-safety: the UI thread.
#pragma once

#include <QWidget>

class QTimer;

class KxNativeWaitingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KxNativeWaitingWidget(QWidget *parent = nullptr, int angleStep = 30);
    int angle() const { return m_angle; }
    int angleStep() const { return m_angleStep; }

public slots:
    void onSetTransformAngle();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
    int m_angleStep;
    QTimer *m_timer;
};
