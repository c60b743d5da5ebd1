/*
 * Tells picture masks and charts apart from ordinary shapes by what the shape itself carries. A
 * caller's question goes through the helper chosen by the application name, and that helper's
 * virtual test reads either the shape's name or its tag. Both tests cut the text at the first
 * underscore, so a mask is recognised whatever picture name follows its mark. The chart tests
 * stand apart from the helpers and read the drawing shape directly.
 */
#include "kpicturemaskhelper.h"

#include "kxshapeaccess.h"

#include <kdrawing.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QString>

namespace {

const QLatin1String kNormalMask("normalMask");
const QLatin1String kBackgroundMask("bgMask");
const QLatin1String kMaskTag("maskTag");

// The text before the first "_" (the whole text without one).
QString markOf(const QString &text)
{
    const int separator = text.indexOf(QLatin1Char('_'));
    return separator < 0 ? text : text.left(separator);
}

} // namespace

KPictureMaskHelper *KPictureMaskHelper::instance()
{
    static KPictureMaskHelper helper;
    return &helper;
}

bool KPictureMaskHelper::isMaskShape(oldapi::VmoShape *shape)
{
    BSTR name = nullptr;
    if (!shape || FAILED(shape->get_Name(&name)))
        return false;
    return markOf(takeBstr(name)) == kNormalMask;
}

bool KPictureMaskHelper::reservedQuery(void *)
{
    return false;
}

KPictureMaskVypHelper *KPictureMaskVypHelper::instance()
{
    static KPictureMaskVypHelper helper;
    return &helper;
}

bool KPictureMaskVypHelper::isMaskShape(oldapi::VmoShape *shape)
{
    KxHeld<oldapi::VmoTags> tags;
    if (!shape || FAILED(shape->get_Tags(tags.out())) || !tags)
        return false;
    const KxBstr name{QString(kMaskTag)};
    BSTR value = nullptr;
    const HRESULT hr = tags->Item(name.get(), &value);
    const QString text = takeBstr(value);
    if (FAILED(hr))
        return false;
    // The background mark has to match as a whole, while "normalMask_Picture 3" is first cut to
    // "normalMask".
    return text == kBackgroundMask || markOf(text) == kNormalMask;
}

KPictureMaskHelper *pictureMaskHelper()
{
    if (QCoreApplication::applicationName() == QLatin1String("vyp"))
        return KPictureMaskVypHelper::instance();
    return KPictureMaskHelper::instance();
}

bool isPictureMaskShape(oldapi::VmoShape *shape)
{
    return pictureMaskHelper()->isMaskShape(shape);
}

bool isChartShape(drawing::IDrawingShape *shape)
{
    // The cast is unchecked, so the interface passed in has to belong to an AbstractShape.
    return shape && static_cast<drawing::AbstractShape *>(shape)->hasChart();
}

bool isDsChartShape(drawing::IDrawingShape *shape)
{
    if (!shape)
        return false;
    const QString kind = static_cast<drawing::AbstractShape *>(shape)->embeddedObjectKind();
    return !kind.isEmpty() && kind.compare(QLatin1String("dschart"), Qt::CaseInsensitive) == 0;
}
