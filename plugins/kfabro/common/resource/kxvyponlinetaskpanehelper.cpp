/*
 * Reads and inserts text at a presentation's selection, reads the presentation's tags, and works
 * out where a small element fits beside the selection. getText and insertText use their document
 * only to reach the application, and then work on that application's active view and its
 * selection. isSelectionMask and getSelectionPosition start from the current main window instead
 * and need no document. No state is kept between calls, so the methods can be called in any order.
 * Interface lookups test both the result code and the returned pointer before the next step uses
 * it.
 */
#include "kxvyponlinetaskpanehelper.h"

#include "kpicturemaskhelper.h"
#include "kxcomtext.h"
#include "kxselectionaccess.h"
#include "kxshapeaccess.h"
#include "kxtaskpanesupport.h"

#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <kxdocumentfaces.h>
#include <vmodocproperties.h>
#include <vmoshapes.h>

#include <cmath>

namespace {

constexpr float kTextBoxSize = 100.0f;
// The element placed beside the selection: 72 by 72 points.
constexpr int kElementSize = 72;
// Half of kElementSize; the two must change together, or the element is no longer centred.
constexpr int kElementHalf = 36;

// The selection of the current main window's view (one reference), or null.
oldapi::VmoSelection *currentWindowSelection(KxHeld<IKView> &view)
{
    KxMainWindow *window = KxApplication::currentMainWindow();
    if (!window || FAILED(window->coreWindow()->get_ActiveView(view.out())) || !view)
        return nullptr;
    oldapi::VmoSelection *selection = nullptr;
    if (FAILED(view->get_Selection(&selection)))
        return nullptr;
    return selection;
}

// The application object of a presentation's document, as the core
// application (the presentation application's face must be there too).
HRESULT applicationOf(IKDocument *document, KxHeld<IKApplication> &application)
{
    if (!document)
        return E_FAIL;
    KxHeld<vypapi::Document> presentation;
    KxHeld<IUnknown> object;
    KxHeld<vypapi::Application> presentationApp;
    HRESULT hr = document->QueryInterface(IID_VypDocument, presentation.outVoid());
    // A call that succeeds but hands back null counts as E_FAIL, so S_OK from this function means
    // the caller can use the application without a further null test.
    if (FAILED(hr) || !presentation)
        return FAILED(hr) ? hr : E_FAIL;
    hr = presentation->get_Application(object.out());
    if (FAILED(hr) || !object)
        return FAILED(hr) ? hr : E_FAIL;
    hr = object->QueryInterface(IID_VypApplication, presentationApp.outVoid());
    if (FAILED(hr) || !presentationApp)
        return FAILED(hr) ? hr : E_FAIL;
    // Asked of the object that get_Application returned, not of the presentation face, which is
    // only required to exist.
    hr = object->QueryInterface(IID_IKApplication, application.outVoid());
    return FAILED(hr) || !application ? E_FAIL : S_OK;
}

// The slide size in points from the active presentation's page setup; 0 each when unknown.
void slideSizePoints(IKApplication *application, float &width, float &height)
{
    width = 0;
    height = 0;
    KxHeld<vypapi::Application> presentationApp;
    KxHeld<vypapi::Presentation> presentation;
    KxHeld<vypapi::PageSetupSource> source;
    KxHeld<vypapi::PageSetup> setup;
    if (FAILED(application->QueryInterface(IID_VypApplication, presentationApp.outVoid())) ||
        !presentationApp || FAILED(presentationApp->get_ActivePresentation(presentation.out())) ||
        !presentation || FAILED(presentation->QueryInterface(IID_VypPageSetupSource, source.outVoid())) ||
        !source || FAILED(source->get_PageSetup(setup.out())) || !setup)
        return;
    float twipsWidth = 0;
    float twipsHeight = 0;
    // Both reads must succeed before either result is written, so a caller never sees a width
    // without a height.
    if (SUCCEEDED(setup->get_SlideWidth(&twipsWidth)) && SUCCEEDED(setup->get_SlideHeight(&twipsHeight))) {
        width = twipsWidth / static_cast<float>(khost::codes::TwipsPerPoint);
        height = twipsHeight / static_cast<float>(khost::codes::TwipsPerPoint);
    }
}

} // namespace

KxVypOnlineTaskPaneHelper *KxVypOnlineTaskPaneHelper::instance()
{
    static KxVypOnlineTaskPaneHelper helper;
    return &helper;
}

bool KxVypOnlineTaskPaneHelper::hasDownloadKey(IKDocument *document)
{
    // A tag that is missing and a tag that is empty both give false, because namedValueText yields
    // an empty text for a missing name.
    QString value;
    return getDocCustomPropertyValue(document, QStringLiteral("VMODownloadKey"), &value) == 0 &&
           !value.isEmpty();
}

int KxVypOnlineTaskPaneHelper::getText(IKDocument *document, QString *text)
{
    KxHeld<IKApplication> application;
    // The lookup's own error code is passed on, while later failures all become E_FAIL; callers
    // can rely only on zero meaning success.
    HRESULT hr = applicationOf(document, application);
    if (FAILED(hr))
        return hr;
    KxHeld<IKView> window;
    KxHeld<oldapi::VmoSelection> selection;
    KxHeld<oldapi::VmoTextRange> range;
    KxBstr value;
    // The chain stops at the first failure, and a null text pointer is noticed only at its end.
    // The caller's string is written after all of it has passed, so it keeps its old content on an
    // error.
    if (FAILED(application->get_ActiveView(window.out())) || !window ||
        FAILED(window->get_Selection(selection.out())) || !selection ||
        FAILED(selection->get_TextRange(range.out())) || !range || FAILED(range->get_Text(value.out())) ||
        !text)
        return E_FAIL;
    *text = value.text();
    return 0;
}

int KxVypOnlineTaskPaneHelper::insertText(IKDocument *document, const QString &text, bool &, const QString &,
                                          const QString &)
{
    KxInsertTextStep step(tr("Insert Text"));
    KxHeld<IKApplication> application;
    // This failure gives 1, while the later ones give an HRESULT, so test the answer against zero
    // and not for a particular value.
    if (FAILED(applicationOf(document, application)))
        return 1;
    KxHeld<IKView> window;
    HRESULT hr = application->get_ActiveView(window.out());
    if (FAILED(hr) || !window)
        return FAILED(hr) ? hr : E_FAIL;
    KxHeld<oldapi::VmoSelection> selection;
    hr = window->get_Selection(selection.out());
    if (FAILED(hr) || !selection)
        return FAILED(hr) ? hr : E_FAIL;
    KxBstr inserted(text);
    KxHeld<oldapi::VmoTextRange> range;
    // With a text range the new text goes behind the existing text, which stays. The range of the
    // added text is requested but not used. Without a text range, for example when nothing is
    // selected, control falls through to the new text box.
    if (SUCCEEDED(selection->get_TextRange(range.out())) && range) {
        KxHeld<oldapi::VmoTextRange> added;
        hr = range->InsertAfter(inserted.get(), added.out());
        step.commit();
        return hr;
    }

    float width = 0;
    float height = 0;
    slideSizePoints(application.get(), width, height);
    float left = kTextBoxSize;
    float top = kTextBoxSize;
    // Centres the box: on a slide of 720 by 540 points left is (720 - 100) / 2 = 310 and top is
    // (540 - 100) / 2 = 220. An unknown size arrives as 0 and keeps the fixed corner, since the
    // formula would give -50.
    if (width > 0 && height > 0) {
        left = (width - kTextBoxSize) / 2;
        top = (height - kTextBoxSize) / 2;
    }
    KxHeld<oldapi::VmoShapes> shapes;
    KxHeld<oldapi::VmoShape> box;
    KxHeld<oldapi::VmoTextFrame> frame;
    KxHeld<oldapi::VmoTextRange> boxText;
    hr = window->get_Shapes(shapes.out());
    if (FAILED(hr) || !shapes)
        return FAILED(hr) ? hr : E_FAIL;
    hr = shapes->AddShape(khost::codes::ShapeTextBox, left, top, kTextBoxSize, kTextBoxSize, box.out());
    if (FAILED(hr) || !box)
        return FAILED(hr) ? hr : E_FAIL;
    hr = box->get_TextFrame(frame.out());
    if (FAILED(hr) || !frame)
        return FAILED(hr) ? hr : E_FAIL;
    // The answer is not checked: a box that refuses word wrap still gets its text.
    frame->put_WordWrap(-1);
    hr = frame->get_TextRange(boxText.out());
    if (FAILED(hr) || !boxText)
        return FAILED(hr) ? hr : E_FAIL;
    hr = boxText->put_Text(inserted.get());
    if (FAILED(hr))
        return hr;
    // Reached only once the box holds its text; the error returns above leave without a commit.
    step.commit();
    return 0;
}

int KxVypOnlineTaskPaneHelper::getDocCustomPropertyValue(IKDocument *document, const QString &name,
                                                         QString *value)
{
    KxHeld<vypapi::Document> presentation;
    // All checks come before the write, so value is left as it was when E_FAIL is returned.
    if (!document || !value || FAILED(document->QueryInterface(IID_VypDocument, presentation.outVoid())) ||
        !presentation)
        return E_FAIL;
    oldapi::VmoDocumentProperties *tags = nullptr;
    if (FAILED(presentation->get_Tags(&tags)) || !tags)
        return E_FAIL;
    *value = namedValueText(tags, name);
    return 0;
}

bool KxVypOnlineTaskPaneHelper::isSelectionMask()
{
    KxHeld<IKView> view;
    oldapi::VmoSelection *selection = currentWindowSelection(view);
    if (!selection)
        return false;
    oldapi::VmoShape *shape = nullptr;
    const HRESULT found = getSingleShape(selection, &shape);
    // The selection came with a reference that is ours. It is released before the result is
    // tested, so that both the failing and the succeeding path give it back.
    selection->Release();
    if (FAILED(found))
        return false;
    // The shape is released by hand after this call, so the answer is stored first and the pointer
    // is not used again.
    const bool mask = KPictureMaskVypHelper::instance()->isMaskShape(shape);
    shape->Release();
    return mask;
}

KxCaretPosition KxVypOnlineTaskPaneHelper::getSelectionPosition(IKDocument *)
{
    KxCaretPosition position;
    KxHeld<IKView> view;
    KxHeld<vypapi::SlideSizeSource> size;
    KxMainWindow *window = KxApplication::currentMainWindow();
    if (!window || FAILED(window->coreWindow()->get_ActiveView(view.out())) || !view ||
        FAILED(view->QueryInterface(IID_VypSlideSizeSource, size.outVoid())) || !size)
        return position;
    float twipsWidth = 0;
    float twipsHeight = 0;
    if (FAILED(size->get_SlideWidth(&twipsWidth)) || FAILED(size->get_SlideHeight(&twipsHeight)))
        return position;
    // Fractions of a point are cut off here, so the fitting below compares whole points.
    const int width = static_cast<int>(twipsWidth / static_cast<float>(khost::codes::TwipsPerPoint));
    const int height = static_cast<int>(twipsHeight / static_cast<float>(khost::codes::TwipsPerPoint));
    // From here on the element fits the slide, which keeps the default position and height -
    // kElementSize from going negative.
    if (width < kElementSize || height < kElementSize)
        return position;

    // On a slide of 720 by 540 points the default is x = 360 - 36 = 324 and y = 270 - 36 = 234.
    const int defaultX = width / 2 - kElementHalf;
    const int defaultY = height / 2 - kElementHalf;
    int x = defaultX;
    int y = defaultY;
    const QRectF bounds = getSelectionBounds(window);
    // QRectF is valid only with a width and a height above zero, so an empty or flat rectangle
    // also keeps the default position.
    if (bounds.isValid()) {
        y = static_cast<int>(std::trunc((bounds.bottom() + bounds.top()) * 0.5 - kElementHalf));
        x = std::max(0, static_cast<int>(std::trunc(bounds.right())));
        bool below = false;
        // On a 720 point wide slide, bounds ending at 200 give x = 200, and 272 fits. Bounds
        // ending at 680 would need 752, so the element moves to the left edge, with its top at the
        // bottom of the bounds.
        if (x + kElementSize > width) {
            x = 0;
            y = static_cast<int>(std::trunc(bounds.bottom()));
            below = true;
        }
        y = std::max(0, y);
        // On a 540 point high slide, an element beside bounds from 480 to 530 starts at 469 and
        // would end at 541, so it is moved up to 468. One placed below bounds ending at 500 would
        // end at 572; moving it up could cover the selection, so it takes the default position.
        if (y + kElementSize > height) {
            if (below) {
                x = defaultX;
                y = defaultY;
            } else {
                y = height - kElementSize;
            }
        }
    }
    position.x = x;
    position.y = y;

    // The coordinates are already stored, so a failure from here on costs only the page number.
    oldapi::VmoSelection *selection = nullptr;
    KxHeld<vypapi::SlideRange> slides;
    KxHeld<vypapi::Slide> slide;
    long count = 0;
    long number = 0;
    if (SUCCEEDED(view->get_Selection(&selection)) && selection) {
        // Items count from 1, so Item(count) is the last slide of the range, and count > 0 keeps
        // an empty range from being indexed.
        if (SUCCEEDED(selection->QueryInterface(IID_VypSlideRange, slides.outVoid())) && slides &&
            SUCCEEDED(slides->get_Count(&count)) && count > 0 &&
            SUCCEEDED(slides->Item(indexVariant(count), slide.out())) && slide &&
            SUCCEEDED(slide->get_SlideNumber(&number)))
            position.page = static_cast<int>(number);
        selection->Release();
    }
    return position;
}
