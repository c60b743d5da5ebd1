/*
 * Derives the display scale factor from the primary screen's logical DPI, for example 1.5 at 144
 * DPI.
 */
#include "kskinscale.h"

#include <QGuiApplication>
#include <QScreen>

namespace skin::detail {

double dpiFactor()
{
    static const double factor = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    }();
    return factor;
}

} // namespace skin::detail
