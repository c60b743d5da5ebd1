// The texts of the open document that recommended pictures are matched
// against: headings, the text around the cursor, slide text boxes, sheet
// names and cell texts, the document's name and the user's recent documents
// of the running application. One collector per application; each item is
// the text of a small JSON object ({"id", "name"}, or {"name", "time"} for a
// recent document).
//
// Limits bound the work on large documents: 200 paragraphs scanned, 10
// headings, 50 characters either side of the cursor, 10 text boxes of the
// current slide, 10 sheets, a block of 40 columns by 10 rows and 10 cell
// items, 10 recent documents.
// Thread-safety: the UI thread (every step calls the host's object model).
#pragma once

#include <windows.h>

#include <QList>
#include <QObject>
#include <QString>

namespace qirapi {
class Worksheet;
}
namespace vypapi {
class Slide;
}
namespace zolqapi {
class Document;
class Range;
} // namespace zolqapi
class IKDocument;
struct KxCellValue;

struct ZolqContentRecord
{
    QString docName;
    QString selectionText;
    QString textBefore;
    QString textAfter;
    QList<QString> headingItems;
    QList<QString> documentItems;
};

struct VypContentRecord
{
    QString docNameItem;
    QList<QString> textBoxItems;
    QList<QString> documentItems;
};

struct QirContentRecord
{
    QString docNameItem;
    QList<QString> sheetTitleItems;
    QList<QString> textBoxItems;
    QList<QString> documentItems;
};

// Appends up to 10 items {"name", "time" (seconds since 1970)} of the host's
// recent-file list whose application the running application's name (lower
// case) contains; always S_OK.
HRESULT collectRecentDocuments(QList<QString> &items);

class KPicContentUtil : public QObject
{
    Q_OBJECT
protected:
    KPicContentUtil() = default;
};

class KZolqPicContentUtil : public KPicContentUtil
{
    Q_OBJECT
public:
    static KZolqPicContentUtil *instance();
    // S_OK; E_FAIL without active document or when it is no text document.
    HRESULT collectContent(ZolqContentRecord &record);

private:
    KZolqPicContentUtil() = default;
    HRESULT collectHeadingItems(zolqapi::Document *document, QList<QString> &items);
    HRESULT collectCursorTexts(IKDocument *document, ZolqContentRecord &record);
    QString cleanRangeText(zolqapi::Range *range);
};

class KVypPicContentUtil : public KPicContentUtil
{
    Q_OBJECT
public:
    static KVypPicContentUtil *instance();
    // S_OK; E_FAIL without active document.
    HRESULT collectContent(VypContentRecord &record);

private:
    KVypPicContentUtil() = default;
    HRESULT collectTextBoxItems(vypapi::Slide *slide, QList<QString> &items);
};

class KQirPicContentUtil : public KPicContentUtil
{
    Q_OBJECT
public:
    static KQirPicContentUtil *instance();
    // S_OK; E_FAIL without active document, workbook, sheet collection or
    // active sheet; a failing host call's code when the sheets, their count
    // or the active sheet cannot be read.
    HRESULT collectContent(QirContentRecord &record);

private:
    KQirPicContentUtil() = default;
    HRESULT collectCellItems(qirapi::Worksheet *sheet, QList<QString> &items);
};

// The column's name in A1 notation (1 "A", 27 "AA", 28 "AB"); c >= 1.
QString columnLetters(int column);
// The text without its full stops and white space (carriage returns included).
QString cleanContentText(const QString &text);
