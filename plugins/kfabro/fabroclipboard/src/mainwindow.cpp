/*
 * Builds the panel entirely in the constructor and reads its one setting there. The window flags
 * are set before the native handle is taken, because the extended styles are written straight to
 * that handle and a native window made again would lose them.
 */
#include "mainwindow.h"

#include <kplatform/widgetwindow.h>
#include <ksettings.h>
#include <kzolqstyle.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>

#include <windows.h>

namespace clpbrd {

namespace {

int readPostDelay()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("multiclipboard"));
    bool isNumber = false;
    const int delay = settings.value(QStringLiteral("postDelay"), 50).toInt(&isNumber);
    settings.endGroup();
    // A stored value that is not an integer, such as "abc", gives 50 like a missing one; a number
    // is returned as stored, without a range check.
    return isNumber ? delay : 50;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(KZOLQStyle::dpiScaledSize(QSize(360, 680)));
    // Taking the handle makes the native window.
    const HWND window = kplatform::hwndOf(this);
    SetWindowLongA(window, GWL_EXSTYLE,
                   GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_NOACTIVATE | WS_EX_TOPMOST);
    auto *layout = new QHBoxLayout(this);
    const int margin = static_cast<int>(KZOLQStyle::dpiScaled(15.0));
    // The margin equals the shadow's blur radius, so the shadow has room inside the window's own
    // rectangle.
    layout->setContentsMargins(margin, margin, margin, margin);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(KZOLQStyle::dpiScaled(15.0));
    shadow->setColor(QColor(0, 0, 0, 178));
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
    move(1, static_cast<int>((QApplication::desktop()->height() - KZOLQStyle::dpiScaled(650.0)) * 0.5));
    setMouseTracking(true);
    m_postDelay = readPostDelay();
}

} // namespace clpbrd
