/*
 * Gathers short texts from the active document through the host's COM-style object model, with one
 * collector per application and shared helpers for cleaning text, reading shapes and listing
 * recent documents. Each collectContent() first gets the active document, then fills the caller's
 * record step by step. Results of the inner collecting steps are ignored, so an empty slide, sheet
 * or selection still leaves a usable record. The lists are appended to and not cleared, so a
 * record should start empty: old items would stay and, for text boxes and cells, count towards the
 * limits.
 */
#include "kpiccontentutil.h"

#include "kxcomtext.h"
#include "kxshapeaccess.h"
#include "kxzolqonlinetaskpanehelper.h"

#include <jsonhelper.h>
#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <kxobjectfactory.h>
#include <kxworkbook.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int kMaxParagraphs = 200;
constexpr int kMaxHeadings = 10;
constexpr int kHeadingLength = 40;
// Used in two ways: as the distance in document positions read before and after the selection, and
// as the longest selection text kept.
constexpr long kCursorWindow = 50;
constexpr int kMaxTextBoxes = 10;
constexpr long kMaxSheets = 10;
constexpr long kMaxColumns = 40;
constexpr long kMaxRows = 10;
constexpr int kMaxCellItems = 10;
constexpr int kMaxRecentDocuments = 10;
// More records are requested than kept, because the list is filtered by application only after it
// has been fetched.
constexpr long kRecentListMax = 100;

QString item(const QString &id, const QString &name)
{
    return JsonHelper::convertQJsonToString(
        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
}

// The active document of the host's core application, with one reference.
HRESULT activeDocument(KxHeld<IKDocument> &document)
{
    IKApplication *application = KxApplication::coreApplication();
    if (!application)
        return E_FAIL;
    // Success with a null document counts as failure too, so callers can use the pointer without
    // another check.
    if (FAILED(application->get_ActiveDocument(document.out())) || !document)
        return E_FAIL;
    return S_OK;
}

QString documentName(IKDocument *document)
{
    KxBstr name;
    // A name that cannot be read becomes an empty string; the callers still record an item, with
    // an empty "name".
    if (FAILED(document->get_Name(name.out())))
        return QString();
    return name.text();
}

// Whether the text holds a Latin letter or a CJK unified ideograph. The
// platform's local 8-bit encoding is UTF-8, through which every such
// character passes unchanged.
bool hasWordCharacter(const QString &text)
{
    const QString passed = QString::fromUtf8(text.toUtf8());
    for (const QChar c : passed) {
        const ushort u = c.unicode();
        // One such character is enough: "Q3" passes, while "2024" and "15%" do not. Accented
        // letters lie outside these ranges and do not count by themselves.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0x4E00 && u <= 0x9FA5))
            return true;
    }
    return false;
}

// The visitor that tells whether a sheet holds any value: it stops at the first.
class KCellHasValueHelper final : public ICellValueAcpt
{
public:
    int STDMETHODCALLTYPE Do(long, long, const KxCellValue *value) override
    {
        // A cell reported without a value does not count, and the enumeration goes on.
        if (!value)
            return 0;
        found = 1;
        return 1;
    }

    int found = 0;
};

// The cleaned text of a shape's text frame; E_FAIL without frame, text or range.
HRESULT frameText(oldapi::VmoShape *shape, QString &text)
{
    KxHeld<oldapi::VmoTextFrame> frame;
    if (FAILED(shape->get_TextFrame(frame.out())) || !frame)
        return E_FAIL;
    long hasText = 0;
    if (FAILED(frame->get_HasText(&hasText)) || hasText == 0)
        return E_FAIL;
    KxHeld<oldapi::VmoTextRange> range;
    if (FAILED(frame->get_TextRange(range.out())) || !range)
        return E_FAIL;
    KxBstr value;
    if (FAILED(range->get_Text(value.out())))
        return E_FAIL;
    // `text` is assigned only here, so after each E_FAIL above the caller's string is as it was.
    text = cleanContentText(value.text());
    return S_OK;
}

// A group's members joined without separator, or the shape's frame text.
HRESULT shapeText(oldapi::VmoShape *shape, QString &text)
{
    // When the type cannot be read, this start value sends the shape down the plain frame path.
    long type = khost::codes::ShapeTypeUnknown;
    if (SUCCEEDED(shape->get_Type(&type)) && type == khost::codes::ShapeGroup) {
        KxHeld<oldapi::VmoGroupShapes> members;
        long count = 0;
        // A group whose members cannot be read counts as a group without text, not as a failure.
        if (FAILED(shape->get_GroupItems(members.out())) || !members || FAILED(members->get_Count(&count)))
            return S_OK;
        for (long i = 1; i <= count; ++i) {
            KxHeld<oldapi::VmoShape> member;
            QString memberText;
            // The call recurses, so groups inside groups are read as well. Each member gets its
            // own string because frameText() overwrites its target; members "Plan" and "B" give
            // "PlanB".
            if (SUCCEEDED(members->Item(i, member.out())) && member &&
                SUCCEEDED(shapeText(member.get(), memberText)))
                text += memberText;
        }
        return S_OK;
    }
    return frameText(shape, text);
}

} // namespace

QString cleanContentText(const QString &text)
{
    static const QRegularExpression fullStops(QStringLiteral("\\."));
    // With Unicode properties \s also matches characters such as the no-break space and the
    // ideographic space U+3000. "Sec. 1.2 Plan" comes out as "Sec12Plan", and cleaning a cleaned
    // text again changes nothing.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.remove(fullStops);
    cleaned.remove(whiteSpace);
    return cleaned;
}

QString columnLetters(int column)
{
    QString letters;
    int c = column;
    while (c > 0) {
        // The letters are digits from 1 to 26 without a zero, hence the step down by one before
        // dividing. For 28, n is 27: 27 % 26 = 1 gives "B" and c becomes 1, which gives "A", so
        // "AB". For 26, n is 25, which gives "Z" and ends the loop. A column below 1 gives an
        // empty string.
        const int n = c - 1;
        letters.prepend(QChar(u'A' + n % 26));
        c = n / 26;
    }
    return letters;
}

HRESULT collectRecentDocuments(QList<QString> &items)
{
    IKApplication *application = KxApplication::coreApplication();
    // A missing application or list service is treated as an empty list, as are the failures
    // below.
    IKFileListService *service = application ? application->getFileListService() : nullptr;
    if (!service)
        return S_OK;
    const QString appName = QCoreApplication::applicationName().toLower();
    QVector<const KxRecentFileRecord *> records;
    if (FAILED(service->prepareList(khost::codes::FactoryRecentFiles)) ||
        FAILED(service->getList(khost::codes::FactoryRecentFiles, kRecentListMax, 0, &records)))
        return S_OK;
    int added = 0;
    for (const KxRecentFileRecord *record : records) {
        if (!record || !appName.contains(record->application))
            continue;
        items.append(JsonHelper::convertQJsonToString(
            QJsonObject{{QStringLiteral("name"), record->name},
                        {QStringLiteral("time"), record->time.toMSecsSinceEpoch() / 1000}}));
        // Counts what this call has added rather than items.size(), so entries already in the list
        // do not use up the limit.
        if (++added >= kMaxRecentDocuments)
            break;
    }
    return S_OK;
}

// ---- The word processor ----

KZolqPicContentUtil *KZolqPicContentUtil::instance()
{
    static KZolqPicContentUtil util;
    return &util;
}

HRESULT KZolqPicContentUtil::collectContent(ZolqContentRecord &record)
{
    KxHeld<IKDocument> document;
    if (FAILED(activeDocument(document)))
        return E_FAIL;
    KxHeld<zolqapi::Document> textDocument;
    // This query is what tells a text document from other kinds; nothing has been written to the
    // record yet when it fails.
    if (FAILED(document->QueryInterface(IID_ZolqDocument, textDocument.outVoid())) || !textDocument)
        return E_FAIL;
    KxBstr name;
    if (SUCCEEDED(textDocument->get_Name(name.out())))
        record.docName = name.text();
    collectRecentDocuments(record.documentItems);
    collectHeadingItems(textDocument.get(), record.headingItems);
    collectCursorTexts(document.get(), record);
    return S_OK;
}

// Walks the paragraphs from the first, sorts heading texts by outline level and reports those of
// the lowest level number found. The walk ends at the paragraph limit, at the end of the
// document's text, or as soon as the lowest level seen so far has its 10 headings.
HRESULT KZolqPicContentUtil::collectHeadingItems(zolqapi::Document *document, QList<QString> &items)
{
    KxHeld<zolqapi::Paragraphs> paragraphs;
    long count = 0;
    if (FAILED(document->get_Paragraphs(paragraphs.out())) || !paragraphs ||
        FAILED(paragraphs->get_Count(&count)) || count < 1)
        return E_FAIL;
    const long scanned = std::min<long>(count, kMaxParagraphs);
    KxHeld<zolqapi::Range> bounds;
    // If this fails, `bounds` stays null and the loop ends after the first paragraph, as there is
    // nothing to check the next one against.
    paragraphs->get_Range(bounds.out());
    // Held by hand, not by KxHeld: `current` owns one reference, given up either when the walk
    // moves on or after the loop. A new way out of the loop must therefore break, not return.
    zolqapi::Paragraph *current = nullptr;
    if (FAILED(paragraphs->get_First(&current)) || !current)
        return E_FAIL;

    // QMap keeps its keys sorted, so first() is the list of the smallest level number seen.
    QMap<long, QList<QString>> byLevel;
    auto lowestFull = [&byLevel] { return !byLevel.isEmpty() && byLevel.first().size() >= kMaxHeadings; };
    for (long i = 0;;) {
        // Starting from body text means that a paragraph whose level cannot be read is passed
        // over.
        long level = khost::codes::OutlineLevelBodyText;
        current->get_OutlineLevel(&level);
        if (level != khost::codes::OutlineLevelBodyText && !lowestFull()) {
            KxHeld<zolqapi::Range> range;
            KxBstr text;
            if (SUCCEEDED(current->get_Range(range.out())) && range &&
                SUCCEEDED(range->get_Text(text.out()))) {
                QString heading = text.text();
                if (!heading.isEmpty())
                    heading = cleanContentText(heading);
                // The cut comes after a first cleaning, so the 40 characters are ones that remain
                // and none are spent on spaces or full stops.
                heading = cleanContentText(heading.left(kHeadingLength));
                if (!heading.isEmpty()) {
                    QList<QString> &texts = byLevel[level];
                    // A deeper level may be full while the lowest is not; its further headings are
                    // dropped and the scan goes on.
                    if (texts.size() < kMaxHeadings)
                        texts.append(heading);
                }
            }
        }
        if (lowestFull())
            break;
        ++i;
        zolqapi::Paragraph *next = nullptr;
        // Tests for S_OK itself, since other success codes such as S_FALSE also pass SUCCEEDED().
        // A paragraph handed out although the loop stops is released here, as `current` never
        // takes it over.
        if (current->Next(1, &next) != S_OK || !next || !bounds) {
            if (next)
                next->Release();
            break;
        }
        // A paragraph beyond the document's text (such as one of a frame)
        // ends the scan.
        long a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        KxHeld<zolqapi::Range> nextRange;
        bounds->get_Start(&a0);
        bounds->get_End(&a1);
        if (SUCCEEDED(next->get_Range(nextRange.out())) && nextRange) {
            nextRange->get_Start(&b0);
            nextRange->get_End(&b1);
        }
        // From here `current` is the next paragraph, so the breaks below leave exactly one
        // reference for the Release() after the loop.
        current->Release();
        current = next;
        // a0 to a1 is the document's text, b0 to b1 the next paragraph; the scan ends when they do
        // not overlap. With 0 to 500, a paragraph at 480 to 500 goes on, while one at 500 to 520
        // only touches the end and stops it. The extra comparisons keep an empty range that merely
        // touches from counting as outside.
        if (a1 < b0 || (a1 == b0 && a1 > a0) || b1 < a0 || (b1 == a0 && b1 > b0))
            break;
        // `i` equals the number of paragraphs already read, so with a limit of 200 the 201st is
        // fetched but its text is not read.
        if (i >= scanned)
            break;
    }
    current->Release();

    if (!byLevel.isEmpty()) {
        // Only the lowest level is reported, and under the same id whatever its number: if a
        // document has headings of levels 2 and 3 alone, those of level 2 are the ones sent.
        const QList<QString> lowest = byLevel.first();
        for (int k = 0; k < lowest.size() && k < kMaxHeadings; ++k)
            items.append(item(QStringLiteral("ZOLQ_OUTLINE_LEVEL_1"), lowest.at(k)));
    }
    return S_OK;
}

QString KZolqPicContentUtil::cleanRangeText(zolqapi::Range *range)
{
    KxBstr text;
    if (!range || FAILED(range->get_Text(text.out())))
        return QString();
    const QString value = text.text();
    return value.isEmpty() ? value : cleanContentText(value);
}

HRESULT KZolqPicContentUtil::collectCursorTexts(IKDocument *document, ZolqContentRecord &record)
{
    IKApplication *application = KxApplication::coreApplication();
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoSelection> selection;
    KxHeld<zolqapi::Selection> textSelection;
    // Each link needs the one before it, and a null result counts as failure. The last query fails
    // for a selection that is not one of text, and the three text fields then stay untouched.
    if (!application || FAILED(application->get_ActiveView(view.out())) || !view ||
        FAILED(view->get_Selection(selection.out())) || !selection ||
        FAILED(selection->QueryInterface(IID_ZolqSelection, textSelection.outVoid())) || !textSelection)
        return E_FAIL;
    long start = 0;
    long end = 0;
    textSelection->get_Start(&start);
    textSelection->get_End(&end);
    KxZolqOnlineTaskPaneHelper *helper = KxZolqOnlineTaskPaneHelper::instance();
    // For a selection from 120 to 130 the ranges read are 70 to 120 before it and 130 to 180 after
    // it. Cleaning follows the reading, so the texts may be shorter than 50 characters.
    if (start > kCursorWindow) {
        KxHeld<zolqapi::Range> before;
        if (SUCCEEDED(helper->getDocumentRange(document, start - kCursorWindow, start, before.out(), 0)) &&
            before)
            record.textBefore = cleanRangeText(before.get());
    }
    KxHeld<zolqapi::Range> after;
    if (SUCCEEDED(helper->getDocumentRange(document, end, end + kCursorWindow, after.out(), 0)) && after)
        record.textAfter = cleanRangeText(after.get());
    // Equal positions mean a bare cursor, which has no selected text.
    if (start != end) {
        KxHeld<zolqapi::Range> selected;
        // Here the whole selection is cleaned first and then cut, so up to 50 remaining characters
        // are kept.
        if (SUCCEEDED(helper->getDocumentRange(document, start, end, selected.out(), 0)) && selected)
            record.selectionText = cleanRangeText(selected.get()).left(static_cast<int>(kCursorWindow));
    }
    return S_OK;
}

// ---- The presentation program ----

KVypPicContentUtil *KVypPicContentUtil::instance()
{
    static KVypPicContentUtil util;
    return &util;
}

HRESULT KVypPicContentUtil::collectContent(VypContentRecord &record)
{
    KxHeld<IKDocument> document;
    if (FAILED(activeDocument(document)))
        return E_FAIL;
    record.docNameItem = item(QStringLiteral("VYP_DOC_NAME"), documentName(document.get()));

    IKApplication *application = KxApplication::coreApplication();
    KxHeld<vypapi::Application> presentationApp;
    KxHeld<IKView> view;
    KxHeld<vypapi::SlideRange> slides;
    KxHeld<vypapi::Slide> slide;
    long index = 0;
    // Any link that fails leaves `slide` null; the text boxes are then left out, but the name and
    // the recent documents are still recorded.
    if (application &&
        SUCCEEDED(application->QueryInterface(IID_VypApplication, presentationApp.outVoid())) &&
        presentationApp && SUCCEEDED(application->get_ActiveView(view.out())) && view &&
        SUCCEEDED(view->QueryInterface(IID_VypSlideRange, slides.outVoid())) && slides &&
        SUCCEEDED(slides->get_SlideIndex(&index)) && index > 0)
        slides->Item(indexVariant(index), slide.out());
    if (slide)
        collectTextBoxItems(slide.get(), record.textBoxItems);
    collectRecentDocuments(record.documentItems);
    return S_OK;
}

HRESULT KVypPicContentUtil::collectTextBoxItems(vypapi::Slide *slide, QList<QString> &items)
{
    if (items.size() >= kMaxTextBoxes)
        return S_OK;
    KxHeld<oldapi::VmoShapes> shapes;
    HRESULT hr = slide->get_Shapes(shapes.out());
    if (FAILED(hr))
        return hr;
    if (!shapes)
        return E_FAIL;
    long count = 0;
    hr = shapes->get_Count(&count);
    if (FAILED(hr))
        return hr;
    int added = 0;
    for (long i = 1; i <= count; ++i) {
        KxHeld<oldapi::VmoShape> shape;
        if (FAILED(shapes->Item(indexVariant(i), shape.out())) || !shape)
            continue;
        // A fresh string for each shape: shapeText() appends for groups, and a shape without text
        // must not repeat the previous one.
        QString text;
        long type = khost::codes::ShapeTypeUnknown;
        if (SUCCEEDED(shape->get_Type(&type))) {
            if (type == khost::codes::ShapeGroup)
                shapeText(shape.get(), text);
            else
                frameText(shape.get(), text);
        }
        // The results of the two calls above are not looked at; an empty text stands for failure
        // and for a shape without text alike.
        if (!text.isEmpty()) {
            ++added;
            items.append(item(QStringLiteral("VYP_TEXT_BOX"), cleanContentText(text)));
        }
        // True from the tenth added item on. Shapes without text do not count, so more than ten
        // shapes may be visited.
        if (added > kMaxTextBoxes - 1)
            break;
    }
    return S_OK;
}

// ---- The spreadsheet ----

KQirPicContentUtil *KQirPicContentUtil::instance()
{
    static KQirPicContentUtil util;
    return &util;
}

HRESULT KQirPicContentUtil::collectContent(QirContentRecord &record)
{
    KxHeld<IKDocument> document;
    if (FAILED(activeDocument(document)))
        return E_FAIL;
    record.docNameItem = item(QStringLiteral("QIR_DOC_NAME"), documentName(document.get()));

    KxHeld<qirapi::Workbook> workbook;
    if (FAILED(document->QueryInterface(IID_QirWorkbook, workbook.outVoid())) || !workbook)
        return E_FAIL;
    KxHeld<qirapi::Worksheets> sheets;
    HRESULT hr = workbook->get_Worksheets(sheets.out());
    if (FAILED(hr))
        return hr;
    if (!sheets)
        return E_FAIL;
    long count = 0;
    hr = sheets->get_Count(&count);
    if (FAILED(hr))
        return hr;
    for (long i = 1; i <= std::min(count, kMaxSheets); ++i) {
        KxHeld<IUnknown> entry;
        KxHeld<qirapi::Worksheet> sheet;
        KxBstr name;
        // A sheet that fails any of these steps is passed over, but still uses up one of the first
        // ten places.
        if (SUCCEEDED(sheets->get_Item(indexVariant(i), entry.out())) && entry &&
            SUCCEEDED(entry->QueryInterface(IID_QirWorksheet, sheet.outVoid())) && sheet &&
            SUCCEEDED(sheet->get_Name(name.out())))
            record.sheetTitleItems.append(item(QStringLiteral("QIR_SHEET_TITLE"), name.text()));
    }
    KxHeld<qirapi::Worksheet> active;
    hr = workbook->get_ActiveSheet(active.out());
    if (FAILED(hr))
        return hr;
    if (!active)
        return E_FAIL;
    // The result is ignored on purpose of control flow: a sheet without values returns E_FAIL, and
    // the recent documents below are still collected.
    collectCellItems(active.get(), record.textBoxItems);
    collectRecentDocuments(record.documentItems);
    return S_OK;
}

HRESULT KQirPicContentUtil::collectCellItems(qirapi::Worksheet *sheet, QList<QString> &items)
{
    KxHeld<IKCoreSheet> coreSheet;
    long index = 0;
    if (FAILED(sheet->get_CoreSheet(coreSheet.out())) || !coreSheet || FAILED(coreSheet->get_Index(&index)) ||
        index == 0)
        return E_FAIL;
    KxCellArea area;
    // All three fields name the same sheet, which confines the enumeration to it.
    area.sheet = index;
    area.sheetFirst = index;
    area.sheetLast = index;
    sheet->PrepareCellArea(&area);
    KxHeld<IKCellEnumerator> enumerator;
    if (FAILED(coreSheet->CreateCellEnumerator(enumerator.out())) || !enumerator)
        return E_FAIL;
    KCellHasValueHelper visitor;
    enumerator->EnumCells(&area, &visitor);
    // An empty sheet ends here, before the used range is fetched and up to 400 cells are read one
    // by one.
    if (visitor.found == 0)
        return E_FAIL;

    KxHeld<qirapi::Range> used;
    HRESULT hr = sheet->get_UsedRange(used.out());
    if (FAILED(hr))
        return hr;
    if (!used)
        return E_FAIL;
    // A count that cannot be read stays 0, and the loops below then do nothing.
    long columns = 0;
    long rows = 0;
    used->get_ColumnCount(&columns);
    used->get_RowCount(&rows);
    // A used range of 60 columns by 8 rows is cut to 40 by 8; the largest block is A1 to AN10.
    columns = std::min(columns, kMaxColumns);
    rows = std::min(rows, kMaxRows);
    // Always from the sheet's top-left cell, column by column.
    for (long c = 1; c <= columns; ++c) {
        // The order is A1, A2 and so on down the column, then B1, so the first columns fill the
        // ten items first.
        for (long r = 1; r <= rows; ++r) {
            const QString address = columnLetters(static_cast<int>(c)) + QString::number(r);
            KxBstr first(address);
            KxBstr last(address);
            VARIANT one;
            VariantInit(&one);
            one.vt = VT_BSTR;
            // The VARIANTs carry only the pointers of strings held by `first` and `last`. Both
            // must stay alive until get_Range() returns, and VariantClear() must not be called on
            // the VARIANTs, as it would free strings they do not own.
            one.bstrVal = first.get();
            VARIANT other = one;
            other.bstrVal = last.get();
            KxHeld<qirapi::Range> cell;
            if (SUCCEEDED(sheet->get_Range(one, other, cell.out())) && cell) {
                KxBstr text;
                if (SUCCEEDED(cell->get_Text(text.out()))) {
                    QString value = text.text();
                    if (!value.isEmpty())
                        value = cleanContentText(value);
                    if (hasWordCharacter(value))
                        items.append(item(QStringLiteral("QIR_TEXT_BOX"), value));
                }
            }
            // Checked after every cell, so the walk stops at the tenth item instead of reading the
            // rest of the block.
            if (items.size() >= kMaxCellItems)
                return S_OK;
        }
    }
    return S_OK;
}
