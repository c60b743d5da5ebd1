/*
 * Reads and inserts text at the selection of a text document, reads its document variables,
 * reports where the selection stands, and builds ranges from character positions. The text and
 * variable methods first turn the document into its word processor face through textDocumentOf,
 * and answer 1 on failure and 0 on success. getSelectionPosition ignores its document and follows
 * the core application's active view, while getDocumentRange goes through the application's object
 * factory and returns an HRESULT. No state is kept between calls, but getText moves a range's end
 * for a moment and insertText moves the selection.
 */
#include "kxzolqonlinetaskpanehelper.h"

#include "kfabroresourceutils.h"
#include "kxcomtext.h"
#include "kxshapeaccess.h"
#include "kxtaskpanesupport.h"

#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <kxobjectfactory.h>
#include <vmodocproperties.h>

namespace {

// Longer selections are read in part: the page works on a short text.
constexpr long kMaxTextLength = 10000;

// S_OK guarantees a usable textDocument: a null document and a lookup that succeeds without a
// pointer both end as E_FAIL.
HRESULT textDocumentOf(IKDocument *document, KxHeld<zolqapi::Document> &textDocument)
{
    if (!document)
        return E_FAIL;
    if (FAILED(document->QueryInterface(IID_ZolqDocument, textDocument.outVoid())) || !textDocument)
        return E_FAIL;
    return S_OK;
}

// Both ends at the end: the selected text stays where it was.
void collapseToEnd(zolqapi::Selection *selection)
{
    // If the end can't be read the selection is left alone, since writing the initial 0 would
    // stretch it back to the start of the document.
    long end = 0;
    if (SUCCEEDED(selection->get_End(&end)))
        selection->put_Start(end);
}

} // namespace

KxZolqOnlineTaskPaneHelper *KxZolqOnlineTaskPaneHelper::instance()
{
    static KxZolqOnlineTaskPaneHelper helper;
    return &helper;
}

bool KxZolqOnlineTaskPaneHelper::hasDownloadKey(IKDocument *document)
{
    // The lookup answers 0 for a missing variable too, with an empty text, so the emptiness test
    // is what tells the two cases apart.
    QString value;
    return getDocCustomPropertyValue(document, QStringLiteral("VMODownloadKey"), &value) == 0 &&
           !value.isEmpty();
}

int KxZolqOnlineTaskPaneHelper::getText(IKDocument *document, QString *text)
{
    KxHeld<zolqapi::Document> textDocument;
    if (!text || FAILED(textDocumentOf(document, textDocument)) ||
        !KFabroResourceUtils::isDocumentAvailable(document))
        return 1;
    KxHeld<zolqapi::Selection> selection;
    KxHeld<zolqapi::Range> range;
    if (FAILED(textDocument->get_Selection(selection.out())) || !selection ||
        FAILED(selection->get_Range(range.out())) || !range)
        return 1;
    long start = 0;
    long end = 0;
    if (FAILED(range->get_Start(&start)) || FAILED(range->get_End(&end)))
        return 1;
    KxBstr value;
    HRESULT read = S_OK;
    // A range from 50 to 20050 is cut to end at 10050, read, and set back to 20050. One of exactly
    // 10,000 characters is read whole. If the cut itself fails, nothing is read.
    if (end - start > kMaxTextLength) {
        if (FAILED(range->put_End(start + kMaxTextLength)))
            return 1;
        read = range->get_Text(value.out());
        // Back where it was, whatever the read answered.
        range->put_End(end);
    } else {
        read = range->get_Text(value.out());
    }
    // Tested only now, so that a failed read can't skip putting the range's end back.
    if (FAILED(read))
        return 1;
    *text = value.text();
    return 0;
}

int KxZolqOnlineTaskPaneHelper::insertText(IKDocument *document, const QString &text, bool &keepSelected,
                                           const QString &fontName, const QString &secondFontName)
{
    KxInsertTextStep step(tr("Insert Text"));
    KxHeld<zolqapi::Document> textDocument;
    KxHeld<zolqapi::Selection> selection;
    if (FAILED(textDocumentOf(document, textDocument)) ||
        FAILED(textDocument->get_Selection(selection.out())) || !selection)
        return 1;
    // Must come before put_Text, which would otherwise act on the selected text. With 5 to 9
    // selected, the selection becomes 9 to 9 and the new text starts at 9.
    collapseToEnd(selection.get());
    KxBstr inserted(text);
    if (FAILED(selection->put_Text(inserted.get())))
        return 1;
    // The selection now covers the new text, so the fonts reach only that. Each name is set on its
    // own, and a font that can't be set does not fail the insert.
    if (!fontName.isEmpty() || !secondFontName.isEmpty()) {
        KxHeld<zolqapi::Font> font;
        if (SUCCEEDED(selection->get_Font(font.out())) && font) {
            if (!fontName.isEmpty())
                font->put_Name(KxBstr(fontName).get());
            if (!secondFontName.isEmpty())
                font->put_NameFarEast(KxBstr(secondFontName).get());
        }
    }
    // Has to follow the font step: collapsing earlier would leave no inserted text selected for
    // the fonts to apply to.
    if (!keepSelected)
        collapseToEnd(selection.get());
    step.commit();
    return 0;
}

int KxZolqOnlineTaskPaneHelper::getDocCustomPropertyValue(IKDocument *document, const QString &name,
                                                          QString *value)
{
    KxHeld<zolqapi::Document> textDocument;
    // A null value, a null document and a document of another kind all give 1, with value not
    // written.
    if (!value || FAILED(textDocumentOf(document, textDocument)))
        return 1;
    oldapi::VmoDocumentProperties *variables = nullptr;
    if (FAILED(textDocument->get_Variables(&variables)) || !variables)
        return 1;
    *value = namedValueText(variables, name);
    return 0;
}

KxCaretPosition KxZolqOnlineTaskPaneHelper::getSelectionPosition(IKDocument *)
{
    KxCaretPosition position;
    IKApplication *application = KxApplication::coreApplication();
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoSelection> current;
    KxHeld<zolqapi::Selection> selection;
    // The current selection may belong to another kind of document; without the word processor's
    // face the position is returned as it was constructed.
    if (!application || FAILED(application->get_ActiveView(view.out())) || !view ||
        FAILED(view->get_Selection(current.out())) || !current ||
        FAILED(current->QueryInterface(IID_ZolqSelection, selection.outVoid())) || !selection)
        return position;
    KxVariant x;
    KxVariant y;
    KxVariant page;
    selection->get_Information(khost::codes::InformationHorizontalPosition, x.out());
    selection->get_Information(khost::codes::InformationVerticalPosition, y.out());
    selection->get_Information(khost::codes::InformationPage, page.out());
    position.x = static_cast<float>(x.toDouble());
    position.y = static_cast<float>(y.toDouble());
    position.page = static_cast<int>(page.toDouble());
    return position;
}

HRESULT KxZolqOnlineTaskPaneHelper::getDocumentRange(IUnknown *document, long start, long end,
                                                     zolqapi::Range **range, long reserved)
{
    // Without a place for the result there is nothing to clear, so this case has its own code.
    // After it the result is set to null first, so the E_FAIL returns below never leave an old
    // pointer behind.
    if (!range)
        return E_POINTER;
    *range = nullptr;
    KxHeld<IKDocument> object;
    // The IKDocument face serves only to find the application; the factory call at the end gets
    // the caller's own pointer.
    if (!document || FAILED(document->QueryInterface(IID_IKDocument, object.outVoid())) || !object)
        return E_FAIL;
    KxHeld<IKApplication> application;
    KxHeld<IKObjectFactory> factory;
    if (FAILED(object->get_Application(application.out())) || !application ||
        FAILED(application->get_ObjectFactory(factory.out())) || !factory)
        return E_FAIL;
    KxHeld<IKRangeFactory> ranges;
    if (FAILED(factory->CreateObject(khost::codes::FactoryRange, IID_IKRangeFactory, ranges.outVoid())) ||
        !ranges)
        return E_FAIL;
    // start, end and reserved are passed on unchecked, and the factory's answer is returned as it
    // is.
    return ranges->GetDocumentRange(document, application.get(), document, start, end, range, reserved);
}
