// Where a preview popup goes beside the widget it belongs to.
//
// Each rule takes the host's rectangle in screen coordinates (its top-left is
// the anchor), the dialog's size, the cursor and the available geometry of
// the screen: the functions only compute, so that the rules can be checked
// on screens that do not exist. `gap` is the scaled 2-pixel distance.
// Beside the host (modes 1 and 2) only y is kept inside the screen, below or
// above it (mode 3) only x: a popup that does not fit on either side opens
// where the rule puts it.
// Thread-safety: any thread.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace previewplacement {

// Right of the host when the dialog fits before the screen's right edge, else
// left of it; vertically centred on the cursor, raised to the screen top, then,
// with `keepAboveHostBottom`, pushed up to end at the host's bottom, then kept
// above the screen's bottom.
QPoint besideHost(const QRect &host, const QSize &dialog, const QPoint &cursor, const QRect &screen, int gap,
                  bool keepAboveHostBottom);

// Below the host when the dialog fits above the screen's bottom, else above
// it; horizontally centred on the cursor and kept inside the screen's width.
QPoint belowOrAboveHost(const QRect &host, const QSize &dialog, const QPoint &cursor, const QRect &screen,
                        int gap);

// Vertically centred on the cursor, raised to the screen top and kept above
// its bottom.
int centredOnCursorY(int cursorY, int dialogHeight, const QRect &screen);

// Left of a task pane at `anchorX` of width `paneWidth`; when that leaves the
// screen, right of the pane, less the tab bar's width when a sub-panel is shown
// or the pane lies left of its tab bar.
int besideTaskPaneX(int anchorX, int paneWidth, int dialogWidth, int screenLeft, int tabBarX, int tabBarWidth,
                    bool subPanelShown);

// A screen: its whole geometry and the part of it without task bars.
struct Screen
{
    QRect geometry;
    QRect available;
};

// The available geometry of the first of `screens` whose geometry contains
// `point`; `fallback` when none does.
QRect availableScreenAt(const QPoint &point, const QList<Screen> &screens, const QRect &fallback);

} // namespace previewplacement
