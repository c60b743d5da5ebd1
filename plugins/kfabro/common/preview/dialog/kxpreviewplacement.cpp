/*
 * Computes popup positions from rectangles and numbers alone. The popup goes on its preferred side
 * of the host if it fits there, else on the opposite side. The other axis is centred on the cursor
 * and then clamped, and because the clamps run in sequence, the last one decides when two
 * conflict.
 */
#include "kxpreviewplacement.h"

namespace previewplacement {

namespace {

int screenRight(const QRect &screen)
{
    // QRect::right() is left + width - 1, so the edge one past the last pixel is computed here.
    return screen.left() + screen.width();
}

int screenBottom(const QRect &screen)
{
    return screen.top() + screen.height();
}

} // namespace

QPoint besideHost(const QRect &host, const QSize &dialog, const QPoint &cursor, const QRect &screen, int gap,
                  bool keepAboveHostBottom)
{
    const int right = host.left() + host.width();
    // Host left 100, width 300, dialog 200, gap 2, screen 0 to 1920: 600 fits, so x is 402.
    const int x = dialog.width() + right <= screenRight(screen) ? right + gap : host.left() - dialog.width() - gap;
    int y = cursor.y() - dialog.height() / 2;
    if (y < screen.top())
        y = screen.top();
    const int hostBottom = host.top() + host.height();
    if (keepAboveHostBottom && y + dialog.height() > hostBottom)
        y = hostBottom - dialog.height();
    // Running last, this outranks the top clamp: a dialog taller than the screen starts above its
    // top.
    if (y + dialog.height() > screenBottom(screen))
        y = screenBottom(screen) - dialog.height();
    return QPoint(x, y);
}

QPoint belowOrAboveHost(const QRect &host, const QSize &dialog, const QPoint &cursor, const QRect &screen,
                        int gap)
{
    const int bottom = host.top() + host.height();
    const int y =
        dialog.height() + bottom <= screenBottom(screen) ? bottom + gap : host.top() - dialog.height() - gap;
    int x = cursor.x() - dialog.width() / 2;
    if (x < screen.left())
        x = screen.left();
    if (x + dialog.width() > screenRight(screen))
        x = screenRight(screen) - dialog.width();
    return QPoint(x, y);
}

int centredOnCursorY(int cursorY, int dialogHeight, const QRect &screen)
{
    int y = cursorY - dialogHeight / 2;
    if (y < screen.top())
        y = screen.top();
    if (y + dialogHeight > screenBottom(screen))
        y = screenBottom(screen) - dialogHeight;
    return y;
}

int besideTaskPaneX(int anchorX, int paneWidth, int dialogWidth, int screenLeft, int tabBarX, int tabBarWidth,
                    bool subPanelShown)
{
    const int x = anchorX - dialogWidth;
    if (x >= screenLeft)
        return x;
    if (anchorX >= tabBarX && !subPanelShown)
        return anchorX + paneWidth;
    return anchorX + paneWidth - tabBarWidth;
}

QRect availableScreenAt(const QPoint &point, const QList<Screen> &screens, const QRect &fallback)
{
    for (const Screen &screen : screens) {
        // Matching on the whole geometry lets a point over a task bar still find its screen.
        if (screen.geometry.contains(point))
            return screen.available;
    }
    return fallback;
}

} // namespace previewplacement
