// The online task pane's helper in the presentation program.
// Thread-safety: the UI thread.
#pragma once

#include "kxapphelpers.h"
#include "kxonlinetaskpanehelper.h"

class KxVypOnlineTaskPaneHelper : public KxOnlineTaskPaneHelper
{
    Q_OBJECT
public:
    // One per process, made on first use.
    static KxVypOnlineTaskPaneHelper *instance();

    bool hasDownloadKey(IKDocument *document) override;
    // The text of the current window's selection, whole.
    int getText(IKDocument *document, QString *text) override;
    // Into the selected text when there is one (the answer is the insert's),
    // else as a new 100 by 100 point text box in the middle of the current
    // slide (at 100, 100 when the slide has no size). 1 without document or
    // application; the fonts and keepSelected are not used.
    int insertText(IKDocument *document, const QString &text, bool &keepSelected, const QString &fontName,
                   const QString &secondFontName) override;

    // Whether the current window's selection is exactly one shape marked as a
    // mask (its tag "maskTag" "bgMask", or "normalMask" before its first "_").
    bool isSelectionMask() override;

    // The presentation's tag `name`: 0 and its value ("" when missing);
    // E_FAIL without document or tags.
    int getDocCustomPropertyValue(IKDocument *document, const QString &name, QString *value);
    // Where an element of 72 by 72 points beside the selection goes on the
    // slide (points): right of the selection at its middle, below it at the
    // left edge when there is no room, the slide's middle when neither fits
    // or nothing is selected; the page is the selection's slide. All zero
    // on a slide smaller than 72 points either way.
    KxCaretPosition getSelectionPosition(IKDocument *document);

private:
    KxVypOnlineTaskPaneHelper() = default;
};
