#include "mainwindow.h"

#include "kfabrolog.h"
#include "multiclipboardsettings.h"

#include <kplatform/widgetwindow.h>
#include <kzolqstyle.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QTimer>

#include <windows.h>

#include <initializer_list>
#include <vector>

namespace clpbrd {

namespace {

int readPostDelay()
{
    bool isNumber = false;
    const int delay = readMultiClipboardSetting(QStringLiteral("postDelay"), 50).toInt(&isNumber);
    // A negative delay would arm no timer at all, and the paste would be lost.
    return isNumber && delay >= 0 ? delay : 50;
}

struct Key
{
    WORD virtualKey;
    DWORD flags;
};

void logNotTyped(const char *slot, const char *why)
{
    KFabroLog::instance()->log(QStringLiteral("MainWindow::%1 nothing typed: %2")
                                   .arg(QLatin1String(slot), QLatin1String(why)),
                               KFabroLog::Error);
}

// Brings `window` to the front and types the keys into it; nothing when it is
// not a live window that came to the front, since the keys would then reach
// whichever window has the focus.
void typeInto(HWND window, std::initializer_list<Key> keys, const char *slot)
{
    if (!window) {
        logNotTyped(slot, "no target window");
        return;
    }
    if (!IsWindow(window)) {
        logNotTyped(slot, "the target window is gone");
        return;
    }
    if (!SetForegroundWindow(window)) {
        logNotTyped(slot, "the target window did not come to the front");
        return;
    }
    SetFocus(window);
    std::vector<INPUT> inputs;
    for (const Key &key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key.virtualKey;
        input.ki.dwFlags = key.flags;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void typeCtrlV(HWND window, const char *slot)
{
    typeInto(window, {{VK_CONTROL, 0}, {'V', 0}, {'V', KEYEVENTF_KEYUP}, {VK_CONTROL, KEYEVENTF_KEYUP}}, slot);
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

void MainWindow::postCtrlV(HWND target, std::function<void()> sent)
{
    if (target)
        m_targetWindow = target;
    // Bound now: a later request for another window does not redirect this one.
    const HWND window = m_targetWindow;
    QTimer::singleShot(m_postDelay, this, [window, sent = std::move(sent)] {
        typeCtrlV(window, "onPostCtrlV");
        if (sent)
            sent();
    });
}

void MainWindow::onPostCtrlV()
{
    typeCtrlV(m_targetWindow, "onPostCtrlV");
}

void MainWindow::onPostEsc()
{
    typeInto(m_targetWindow, {{VK_ESCAPE, 0}, {VK_ESCAPE, KEYEVENTF_KEYUP}}, "onPostEsc");
}

} // namespace clpbrd
