#include "kxshapeaccess.h"

#include <vmoshapes.h>

#include <QCoreApplication>
#include <QString>

namespace {

// The text of a text range, trimmed; false when it cannot be read.
bool readTrimmedText(oldapi::VmoTextRange *range, QString &text, HRESULT &result)
{
    BSTR value = nullptr;
    result = range->get_Text(&value);
    if (FAILED(result))
        return false;
    text = QString::fromUtf16(value, static_cast<int>(SysStringLen(value))).trimmed();
    SysFreeString(value);
    return true;
}

} // namespace

drawing::AbstractShape *getCoreShapeFromShape(oldapi::VmoShape *shape)
{
    if (!shape)
        return nullptr;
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
    if (FAILED(range->get_Count(&count)) || count != 1)
        return nullptr;
    KxHeld<oldapi::VmoShape> shape;
    if (FAILED(range->Item(1, shape.out())) || !shape)
        return nullptr;
    return getCoreShapeFromShape(shape.get());
}

HRESULT shapeRangeHasText(oldapi::VmoShapeRange *range, bool &hasText)
{
    hasText = false;
    if (!range || !QCoreApplication::instance())
        return E_FAIL;
    KxHeld<oldapi::VmoTextRange> textRange;
    HRESULT result = S_OK;
    if (QCoreApplication::applicationName().compare(QLatin1String("zolq"), Qt::CaseInsensitive) == 0) {
        KxHeld<zolqapi::Shape> zolqShape;
        KxHeld<zolqapi::TextFrame> frame;
        short flag = 0;
        if (FAILED(range->QueryInterface(IID_ZolqShape, zolqShape.outVoid())) || !zolqShape ||
            FAILED(zolqShape->get_TextFrame(frame.out())) || !frame || FAILED(result = frame->get_HasText(&flag)))
            return E_FAIL;
        if (flag == 0)
            return result;
        if (FAILED(frame->get_TextRange(textRange.out())) || !textRange)
            return E_FAIL;
    } else {
        KxHeld<oldapi::VmoTextFrame> frame;
        long triState = 0;
        if (FAILED(range->get_TextFrame(frame.out())) || !frame || FAILED(result = frame->get_HasText(&triState)))
            return E_FAIL;
        if (triState != -1)
            return result;
        if (FAILED(frame->get_TextRange(textRange.out())) || !textRange)
            return E_FAIL;
    }
    QString text;
    if (!readTrimmedText(textRange.get(), text, result))
        return E_FAIL;
    hasText = !text.isEmpty();
    return result;
}
