/*
 * Answers questions about shapes: whether they hold text, how large it is, how many paragraphs it
 * has, and whether a picture or picture-like fill is selected. Text is reached by two paths, the
 * word processor's own shape and text frame interfaces there, and the object model or the drawing
 * core elsewhere. getCoreShapeFromShape is the bridge from an object-model shape to the core. The
 * selection questions get their range through getMainWindowSelectionRange. getShapeTextFontSize
 * and getShapeTextParagraphCount use up the reference of the shape passed in, so a caller must not
 * release it again.
 */
#include "kxshapeaccess.h"

#include "kxselectionaccess.h"

#include <kpt.h>
#include <kxapplication.h>
#include <kxdocumentcodes.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QString>

namespace {

bool isWordProcessor()
{
    return QCoreApplication::applicationName().compare(QLatin1String("zolq"), Qt::CaseInsensitive) == 0;
}

// The text of a text range, trimmed; false when it cannot be read.
bool readTrimmedText(oldapi::VmoTextRange *range, QString &text, HRESULT &result)
{
    BSTR value = nullptr;
    // The code goes back through the argument, because objectHasText returns it as its own result
    // on success.
    result = range->get_Text(&value);
    if (FAILED(result))
        return false;
    // The length comes from the BSTR itself, which gives 0 for null. Trimming leaves nothing of a
    // text made only of blanks and line ends.
    text = QString::fromUtf16(value, static_cast<int>(SysStringLen(value))).trimmed();
    SysFreeString(value);
    return true;
}

} // namespace

// Takes ownership of the string: it is copied, then freed, and must not be used by the caller
// afterwards. Null gives an empty text, and SysFreeString accepts it.
QString takeBstr(BSTR text)
{
    const QString result = text ? QString::fromUtf16(text, static_cast<int>(SysStringLen(text))) : QString();
    SysFreeString(text);
    return result;
}

drawing::AbstractShape *getCoreShapeFromShape(oldapi::VmoShape *shape)
{
    if (!shape)
        return nullptr;
    // Two steps are needed: the shape gives access to its core object, and that object gives the
    // drawing interface. Both references are released on return, so the pointer handed out is
    // usable only as long as the document holds the shape.
    KxHeld<IKCoreObject> access;
    if (FAILED(shape->QueryInterface(IID_IKCoreObject, access.outVoid())) || !access)
        return nullptr;
    KxHeld<drawing::IDrawingShape> face;
    if (FAILED(access->getCoreObject(IID_IDrawingShape, face.outVoid())) || !face)
        return nullptr;
    return static_cast<drawing::AbstractShape *>(face.get());
}

drawing::AbstractShape *getCoreShapeFromRange(oldapi::VmoShapeRange *range)
{
    if (!range)
        return nullptr;
    long count = 0;
    // Several shapes give null here rather than the first one, unlike getSelectedShape.
    if (FAILED(range->get_Count(&count)) || count != 1)
        return nullptr;
    KxHeld<oldapi::VmoShape> shape;
    if (FAILED(range->Item(1, shape.out())) || !shape)
        return nullptr;
    return getCoreShapeFromShape(shape.get());
}

namespace {

// The text of a shape or a range (its first shape): the word processor's text
// frame there, the object model's elsewhere; E_FAIL when a call fails.
template <class Object> HRESULT objectHasText(Object *object, bool &hasText)
{
    // Cleared first, so each failing path below leaves false behind.
    hasText = false;
    KxHeld<oldapi::VmoTextRange> textRange;
    HRESULT result = S_OK;
    if (isWordProcessor()) {
        KxHeld<zolqapi::Shape> zolqShape;
        KxHeld<zolqapi::TextFrame> frame;
        short flag = 0;
        // The code of get_HasText is kept inside the condition, so a frame without text can return
        // it below as a success.
        if (FAILED(object->QueryInterface(IID_ZolqShape, zolqShape.outVoid())) || !zolqShape ||
            FAILED(zolqShape->get_TextFrame(frame.out())) || !frame ||
            FAILED(result = frame->get_HasText(&flag)))
            return E_FAIL;
        if (flag == 0)
            return result;
        if (FAILED(frame->get_TextRange(textRange.out())) || !textRange)
            return E_FAIL;
    } else {
        KxHeld<oldapi::VmoTextFrame> frame;
        long triState = 0;
        if (FAILED(object->get_TextFrame(frame.out())) || !frame ||
            FAILED(result = frame->get_HasText(&triState)))
            return E_FAIL;
        // This flag is a long in which only -1 means text, while the word processor's short counts
        // any value but 0. Every other value here is reported as no text.
        if (triState != -1)
            return result;
        if (FAILED(frame->get_TextRange(textRange.out())) || !textRange)
            return E_FAIL;
    }
    QString text;
    if (!readTrimmedText(textRange.get(), text, result))
        return E_FAIL;
    // The frame's flag alone is not enough: a frame holding just spaces says it has text, but its
    // trimmed text is empty and the answer is false.
    hasText = !text.isEmpty();
    return result;
}

// The word processor's text range of a shape whose frame holds text.
bool zolqTextRange(oldapi::VmoShape *shape, KxHeld<oldapi::VmoTextRange> &range)
{
    // Each call runs only if the one before it succeeded. The shape and frame are released on
    // return, while the range keeps its own reference for the caller.
    KxHeld<zolqapi::Shape> zolqShape;
    KxHeld<zolqapi::TextFrame> frame;
    short flag = 0;
    return SUCCEEDED(shape->QueryInterface(IID_ZolqShape, zolqShape.outVoid())) && zolqShape &&
           SUCCEEDED(zolqShape->get_TextFrame(frame.out())) && frame &&
           SUCCEEDED(frame->get_HasText(&flag)) && flag != 0 &&
           SUCCEEDED(frame->get_TextRange(range.out())) && range;
}

// Releases the reference a function took over from its caller.
class KxAdopted
{
public:
    // Adds no reference, since it takes over the caller's; null is allowed and releases nothing.
    explicit KxAdopted(oldapi::VmoShape *shape) : m_shape(shape) {}
    ~KxAdopted()
    {
        if (m_shape)
            m_shape->Release();
    }
    // A copy would release the same reference twice.
    KxAdopted(const KxAdopted &) = delete;
    KxAdopted &operator=(const KxAdopted &) = delete;

private:
    oldapi::VmoShape *m_shape;
};

} // namespace

HRESULT shapeRangeHasText(oldapi::VmoShapeRange *range, bool &hasText)
{
    hasText = false;
    if (!range || !QCoreApplication::instance())
        return E_FAIL;
    return objectHasText(range, hasText);
}

HRESULT getMainWindowSelectionRange(KxMainWindow *window, oldapi::VmoShapeRange **range)
{
    if (!window || !range)
        return E_INVALIDARG;
    const HRESULT hr = getWindowSelectionRange(window, range);
    // Every failure of the inner call and a null range become S_FALSE. S_OK therefore promises a
    // usable range, and the callers below use it without testing for null.
    if (hr != S_OK || !*range)
        return S_FALSE;
    return S_OK;
}

oldapi::VmoShape *getSelectedShape()
{
    IKApplication *app = KxApplication::coreApplication();
    if (!app)
        return nullptr;
    KxHeld<IKView> view;
    KxHeld<oldapi::VmoSelection> selection;
    KxHeld<oldapi::VmoShapeRange> range;
    if (FAILED(app->get_ActiveView(view.out())) || !view || FAILED(view->get_Selection(selection.out())) ||
        !selection || FAILED(selection->get_ShapeRange(range.out())) || !range)
        return nullptr;
    oldapi::VmoShape *shape = nullptr;
    // With several shapes selected the first is returned. The range is the plain one, without the
    // preference for shapes inside a group that getWindowSelectionRange has.
    if (FAILED(range->Item(1, &shape)))
        return nullptr;
    return shape;
}

bool getSelectionPictureBlip(drawing::PictureLayer &atom)
{
    if (!QCoreApplication::instance())
        return false;
    KxMainWindow *window = KxApplication::currentMainWindow();
    KxHeld<oldapi::VmoShapeRange> range;
    if (!window || getMainWindowSelectionRange(window, range.out()) != S_OK)
        return false;
    long kind = -1;
    long count = 0;
    if (FAILED(range->get_Type(&kind)) || FAILED(range->get_Count(&count)) || count != 1)
        return false;
    drawing::AbstractShape *core = getCoreShapeFromRange(range.get());
    if (!core)
        return false;
    const drawing::PictureLayer picture = core->picture();
    // The argument is written only after this test, so on false the caller's layer stays as it
    // was.
    if (picture.isNull())
        return false;
    atom = picture;
    return true;
}

int getSelectionPictureSizeClass()
{
    IKApplication *app = KxApplication::coreApplication();
    KxHeld<IKDocument> document;
    if (!app || FAILED(app->get_ActiveDocument(document.out())) || !document)
        return 0;
    drawing::PictureLayer atom;
    if (!getSelectionPictureBlip(atom))
        return 0;
    const kpt::VariantImage image(atom.image());
    const int width = image.orgWidth();
    const int height = image.orgHeight();
    // The upper limit is tested first, so 300 by 100 gives 0 although one side is short. The value
    // 0 also stands for no document or no single picture, so callers cannot tell these cases
    // apart.
    if (width > 200 || height > 200)
        return 0;
    // One short side is enough: 200 by 149 gives 2, while 200 by 150 gives 1. The result 1 thus
    // means that both sides lie between 150 and 200.
    if (height < 150 || width < 150)
        return 2;
    return 1;
}

bool isSelectionPictureFillShape(KxMainWindow *window)
{
    KxHeld<oldapi::VmoShapeRange> range;
    if (!window || getMainWindowSelectionRange(window, range.out()) != S_OK)
        return false;
    if (QCoreApplication::applicationName() == QLatin1String("vyp")) {
        KxHeld<oldapi::VmoShape> shape;
        IAiBeautifyTool *tool = KxApplication::getAiBeautifyTool();
        IAiShapeClassifier *classifier = tool ? tool->shapeClassifier() : nullptr;
        // Only a successful classification as "creativeCrop" rejects the shape. Without the tool
        // or its classifier, the text and fill tests below decide alone.
        if (classifier && SUCCEEDED(range->Item(1, shape.out())) && shape) {
            QString kind, detail;
            if (classifier->classify(shape.get(), kind, detail) && kind == QLatin1String("creativeCrop"))
                return false;
        }
    }
    KxHeld<oldapi::VmoShape> shape;
    if (FAILED(range->Item(1, shape.out())) || !shape)
        return false;
    bool hasText = false;
    // A shape with text is refused, but one whose text cannot be read goes on to the fill test.
    if (SUCCEEDED(objectHasText(shape.get(), hasText)) && hasText)
        return false;
    KxHeld<oldapi::VmoFillFormat> fill;
    long type = -2;
    if (FAILED(shape->get_Fill(fill.out())) || !fill || FAILED(fill->get_Type(&type)))
        return false;
    using namespace khost::codes;
    return type == ObjectFillPatterned || type == ObjectFillPicture || type == ObjectFillTextured;
}

int getShapeTextFontSize(oldapi::VmoShape *shape)
{
    // Declared before the null test and the early returns, so the reference is released on each
    // path, and only after the last use of the shape.
    const KxAdopted adopted(shape);
    if (!shape)
        return 0;
    // Both branches deliver the size in twentieths of a point, and 0 remains when nothing could be
    // read.
    int twentieths = 0;
    if (isWordProcessor()) {
        KxHeld<oldapi::VmoTextRange> text;
        KxHeld<oldapi::VmoTextRange> first;
        KxHeld<oldapi::VmoFont> font;
        float size = 0;
        // Only the first character is asked, so a text of mixed sizes still gives one definite
        // value.
        if (zolqTextRange(shape, text) && SUCCEEDED(text->Characters(1, 1, first.out())) && first &&
            SUCCEEDED(first->get_Font(font.out())) && font && SUCCEEDED(font->get_Size(&size)))
            twentieths = static_cast<int>(size * 20.0);
    } else if (drawing::AbstractShape *core = getCoreShapeFromShape(shape)) {
        QVector<drawing::TextParagraph> paragraphs;
        // Here the first paragraph's size stands for the whole text, and a shape without
        // paragraphs keeps 0.
        if (core->textBody(&paragraphs) && !paragraphs.isEmpty())
            twentieths = paragraphs.first().characterSize;
    }
    // Whole-number division drops the fraction: 10.5 points are 210 twentieths and give 10, and
    // anything below 20 twentieths gives 0.
    return twentieths >= 1 ? twentieths / 20 : 0;
}

int getShapeTextParagraphCount(oldapi::VmoShape *shape)
{
    const KxAdopted adopted(shape);
    if (!shape)
        return 0;
    if (isWordProcessor()) {
        KxHeld<oldapi::VmoTextRange> text;
        KxHeld<oldapi::VmoParagraphs> paragraphs;
        long count = 0;
        // zolqTextRange refuses a frame without text, so such a shape counts as 0 paragraphs here.
        if (!zolqTextRange(shape, text) || FAILED(text->get_Paragraphs(paragraphs.out())) || !paragraphs ||
            FAILED(paragraphs->get_Count(&count)))
            return 0;
        return static_cast<int>(count);
    }
    drawing::AbstractShape *core = getCoreShapeFromShape(shape);
    QVector<drawing::TextParagraph> paragraphs;
    // A shape without a core object, or whose text body cannot be read, gives 0, the same answer
    // as for a null shape.
    if (!core || !core->textBody(&paragraphs))
        return 0;
    return paragraphs.size();
}
