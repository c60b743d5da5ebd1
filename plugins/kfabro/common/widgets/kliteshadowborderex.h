// The soft shadow frame around a borderless popup: the host's shadow frame
// (kliteshadowborder.h) with an eased shadow of its own, `borderThickness`
// outlines rounded by 4 logical pixels whose alpha falls from 30 beside the
// popup along OutCirc to almost nothing outside.
// Thread-safety: the UI thread.
#pragma once

#include <kliteshadowborder.h>

class KLiteShadowBorderEx : public KLiteShadowBorder
{
    Q_OBJECT
public:
    KLiteShadowBorderEx(QWidget *host, QWidget *parent, bool flag, int thickness);

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateBorderGeometry() override;
};
