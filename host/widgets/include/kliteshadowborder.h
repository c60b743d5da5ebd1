// The lite framework's shadow frame around a borderless window (the host):
// a frameless, translucent window of its own, `borderThickness` pixels wider
// than the host on every side, that follows the host's moves and resizes,
// shows with it and hides with it. Mouse input passes through it.
//
// Virtual order: initStyleOption, onFirstShown, rectFromHost,
// updateBorderGeometry, processOnHostFirstShown, isNeedHide,
// ingoreShadowClose. The frame's own painting (paintEvent) is a plain shadow
// whose alpha falls off linearly.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class KHOST_API KLiteShadowBorder : public QWidget
{
    Q_OBJECT
public:
    // `flag` is kept for the host's callers (shadowFlag); `name` names the object.
    KLiteShadowBorder(QWidget *host, QWidget *parent, bool flag, int thickness, const QString &name = QString());
    ~KLiteShadowBorder() override;

    QWidget *hostWidget() const { return m_host.data(); }
    int borderThickness() const { return m_thickness; }
    void setBorderThickness(int thickness);
    bool shadowFlag() const { return m_flag; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual void initStyleOption();
    // The host was shown for the first time.
    virtual void onFirstShown();
    // The frame's rectangle around the host's rectangle in global coordinates.
    virtual QRect rectFromHost(const QRect &hostRect) const;
    // Puts the frame around the host where it is now.
    virtual void updateBorderGeometry();
    virtual void processOnHostFirstShown();
    // Whether the frame hides now (the host is hidden).
    virtual bool isNeedHide() const;
    // Whether the frame stays when the host closes.
    virtual bool ingoreShadowClose() const;

private:
    QPointer<QWidget> m_host;
    int m_thickness = 0;
    bool m_flag;
    bool m_hostShown = false;
};
