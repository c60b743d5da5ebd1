/*
 * Keeps a small JSON object as hexadecimal text in the selected shape's description. Decoding,
 * encoding and the check work on plain strings; the functions for the selected shape find its
 * drawing shape and pass the description through them. A write checks the description first, then
 * rewrites the whole object, so the other keys survive.
 */
#include "kxshapetag.h"

#include "kxshapeaccess.h"

#include <kdrawing.h>
#include <vmoshapes.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Leaves `tag` untouched on failure; valid JSON that is not an object, such as an array, fails
// too.
bool parseTag(const QByteArray &bytes, QJsonObject &tag)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    tag = document.object();
    return true;
}

// The drawing shape of the selected shape, or null.
drawing::AbstractShape *selectedCoreShape(KxHeld<oldapi::VmoShape> &shape)
{
    *shape.out() = getSelectedShape();
    return shape ? getCoreShapeFromShape(shape.get()) : nullptr;
}

} // namespace

QJsonObject decodeShapeTag(const QString &description)
{
    QJsonObject tag;
    // fromHex() skips characters that are not hexadecimal, so this reading is more lenient than
    // isShapeTagDescription().
    if (!description.isEmpty())
        parseTag(QByteArray::fromHex(description.toLatin1()), tag);
    return tag;
}

QString encodeShapeTag(const QJsonObject &tag)
{
    return QString::fromLatin1(QJsonDocument(tag).toJson().toHex());
}

bool isShapeTagDescription(const QString &description)
{
    if (description.isEmpty())
        return true;
    // An odd length and foreign characters are refused here because fromHex() would accept both
    // and might still yield an object.
    if (description.size() % 2 != 0)
        return false;
    for (const QChar c : description) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    QJsonObject tag;
    return parseTag(QByteArray::fromHex(description.toLatin1()), tag);
}

QJsonObject readSelectedShapeTag()
{
    // Declared before `core` and kept to the end, since `core` carries no reference of its own.
    KxHeld<oldapi::VmoShape> shape;
    drawing::AbstractShape *core = selectedCoreShape(shape);
    return core ? decodeShapeTag(core->description()) : QJsonObject();
}

QString readSelectedShapeTagValue(const QString &key)
{
    const QJsonValue value = readSelectedShapeTag().value(key);
    return value.isString() ? value.toString() : QString();
}

bool writeSelectedShapeTag(const QString &key, const QString &value)
{
    KxHeld<oldapi::VmoShape> shape;
    drawing::AbstractShape *core = selectedCoreShape(shape);
    if (!core)
        return false;
    const QString description = core->description();
    // The user's alternative text stays: the tag is the service's memory, the text is the user's.
    if (!isShapeTagDescription(description))
        return false;
    QJsonObject tag = decodeShapeTag(description);
    // Replaces the value when the key is already there.
    tag.insert(key, value);
    core->setDescription(encodeShapeTag(tag));
    return true;
}
