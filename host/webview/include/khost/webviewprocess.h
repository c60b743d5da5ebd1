// What a process that shows the host's web view does before it creates its
// application object: Qt WebEngine needs shared OpenGL contexts, and Chromium's
// sandbox refuses to start as root, so it is turned off there
// (QTWEBENGINE_DISABLE_SANDBOX=1, unless the environment sets it already).
// On the offscreen platform, which has no OpenGL, a shown view draws with Qt
// Quick's software renderer (QT_QUICK_BACKEND=software, unless set).
#pragma once

#include <khost/khostglobal.h>

namespace khost {
namespace webview {

KHOST_API void prepareProcess();

} // namespace webview
} // namespace khost
