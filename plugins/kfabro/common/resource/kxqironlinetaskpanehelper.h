// The online task pane's helper in the spreadsheet.
// Thread-safety: the UI thread.
#pragma once

#include "kxapphelpers.h"
#include "kxonlinetaskpanehelper.h"

#include <kxworkbook.h>

// Gathers the values of a cell walk as one text: numbers as with
// QString::number(value, 'g', 6), strings as they are, without separator;
// the walk stops once the text holds 300 characters or more (so it may end
// a little beyond).
class KxQirGetTextSheetEnumAcpt final : public ICellValueAcpt
{
public:
    int STDMETHODCALLTYPE Do(long row, long column, const KxCellValue *value) override;

    QString text;
    int limit = 300;
};

class KxQirOnlineTaskPaneHelper : public KxOnlineTaskPaneHelper
{
    Q_OBJECT
public:
    // One per process, made on first use.
    static KxQirOnlineTaskPaneHelper *instance();

    bool hasDownloadKey(IKDocument *document) override;
    // Selected cells: their values (see KxQirGetTextSheetEnumAcpt), 0 also
    // when a step of the walk fails; a selected text box's or chart's text;
    // E_FAIL for any other selection and without document or application.
    int getText(IKDocument *document, QString *text) override;
    // Appends to the active cell's text (with fontName as its font when not
    // empty) or to the selected text of a text box or chart. A cell that
    // holds a formula keeps it: 1 and nothing changes. 1 for any other
    // selection and without document or application.
    int insertText(IKDocument *document, const QString &text, bool &keepSelected, const QString &fontName,
                   const QString &secondFontName) override;

    // The workbook's custom property `name`: 0 and its value ("" when
    // missing); E_FAIL without document or properties.
    int getDocCustomPropertyValue(IKDocument *document, const QString &name, QString *value);
    // Where the first selected cell lies in the view (points, through the
    // page layout in its mode) and its page; fields a failing step did not
    // reach stay zero.
    KxCaretPosition getSelectionPosition(IKDocument *document);

private:
    KxQirOnlineTaskPaneHelper() = default;
};
