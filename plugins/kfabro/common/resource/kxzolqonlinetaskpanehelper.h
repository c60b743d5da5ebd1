// The online task pane's helper in the word processor.
// Thread-safety: the UI thread.
#pragma once

#include "kxapphelpers.h"
#include "kxonlinetaskpanehelper.h"

#include <windows.h>

namespace zolqapi {
class Range;
}

class KxZolqOnlineTaskPaneHelper : public KxOnlineTaskPaneHelper
{
    Q_OBJECT
public:
    // One per process, made on first use.
    static KxZolqOnlineTaskPaneHelper *instance();

    bool hasDownloadKey(IKDocument *document) override;
    // The selected text, at most its first 10,000 characters, while the
    // document's view is ready (KFabroResourceUtils::isDocumentAvailable); 1
    // for a missing object. A longer selection is read by moving the end of
    // its range and back, on every path.
    int getText(IKDocument *document, QString *text) override;
    // Keeps the selected text and inserts after it, with the font names that
    // are not empty (Latin, then East Asian); the new text stays selected
    // with keepSelected, else the cursor follows it. 1 without document or
    // selection.
    int insertText(IKDocument *document, const QString &text, bool &keepSelected, const QString &fontName,
                   const QString &secondFontName) override;

    // The document variable `name`: 0 and its value ("" when missing); 1
    // without document or variables.
    int getDocCustomPropertyValue(IKDocument *document, const QString &name, QString *value);
    // The selection's horizontal and vertical position (points) and page, from
    // the core application's current selection; all zero without one.
    KxCaretPosition getSelectionPosition(IKDocument *document);
    // The range of the text document from `start` to `end` (character
    // positions), with one reference for the caller: the host range
    // factory's answer; E_FAIL without document, application or factory.
    HRESULT getDocumentRange(IUnknown *document, long start, long end, zolqapi::Range **range, long reserved);

private:
    KxZolqOnlineTaskPaneHelper() = default;
};
