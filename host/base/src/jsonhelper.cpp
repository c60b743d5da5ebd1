/*
 * Turns Qt variants, Qt JSON and jsoncpp values into one another and reads JSON text into Qt
 * objects and arrays. Text enters through parseDocument, which first scans it for an object that
 * names a key twice and only then lets Qt parse it, so both byte array readers refuse such text.
 * The two jsoncpp converters walk nested maps and lists by calling themselves. No state is kept
 * between calls.
 */
#include <jsonhelper.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <vector>

namespace {

// A key as Qt reads it: its escapes resolved (raw bytes without any).
QByteArray keyText(const QByteArray &raw)
{
    if (!raw.contains('\\'))
        return raw;
    // An array holds no key, so this parse cannot repeat one.
    const QJsonDocument document = QJsonDocument::fromJson("[\"" + raw + "\"]");
    // If the escapes do not parse, the array is empty and the key reads as empty text.
    return document.array().at(0).toString().toUtf8();
}

// The offset of the first key that an object of the text names a second time,
// or -1. Only the structure is followed; text that is no JSON is Qt's to refuse.
int repeatedKeyOffset(const QByteArray &text)
{
    // One entry for each object or array still open. The key set belongs to the level, so
    // {"a":{"a":1}} repeats nothing.
    struct Level
    {
        bool object;
        // True where the next string of an object is a key: after its opening brace and after each
        // of its commas. The key itself clears it, so that a string value is not taken for a key.
        bool expectKey;
        QSet<QByteArray> keys;
    };
    std::vector<Level> levels;
    const char *bytes = text.constData();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        switch (bytes[i]) {
        case '{':
            levels.push_back({true, true, {}});
            break;
        case '[':
            levels.push_back({false, false, {}});
            break;
        case '}':
        case ']':
            // The kind of bracket is not compared with the opener; the check keeps a stray closing
            // bracket from popping an empty stack.
            if (!levels.empty())
                levels.pop_back();
            break;
        case ',':
            if (!levels.empty() && levels.back().object)
                levels.back().expectKey = true;
            break;
        case '"': {
            // Strings are skipped whole, so brackets and commas inside them do not touch the
            // levels. A backslash takes the next byte with it, which keeps \" from ending the
            // string and can carry i past the end of unfinished text.
            const int start = i++;
            while (i < size && bytes[i] != '"')
                i += bytes[i] == '\\' ? 2 : 1;
            if (i >= size)
                return -1;
            // A string value or an array element: i is on its closing quote and the scan goes on
            // behind it.
            if (levels.empty() || !levels.back().object || !levels.back().expectKey)
                break;
            levels.back().expectKey = false;
            QByteArray raw(bytes + start + 1, i - start - 1);
            // Qt's parser compares keys only up to a raw NUL byte: two that
            // differ after one are the same key to it.
            const int nul = raw.indexOf('\0');
            if (nul >= 0)
                raw.truncate(nul);
            const QByteArray key = keyText(raw);
            if (levels.back().keys.contains(key))
                return start;
            levels.back().keys.insert(key);
            break;
        }
        default:
            break;
        }
    }
    return -1;
}

} // namespace

// A repeated key gives a null document, with IllegalValue and the key's offset in error when the
// caller passed one. Without this check one of the two values would be lost silently.
QJsonDocument JsonHelper::parseDocument(const QByteArray &text, QJsonParseError *error)
{
    const int repeated = repeatedKeyOffset(text);
    if (repeated < 0)
        return QJsonDocument::fromJson(text, error);
    if (error) {
        error->error = QJsonParseError::IllegalValue;
        error->offset = repeated;
    }
    return QJsonDocument();
}

QString JsonHelper::variantMapSerialize(const QVariantMap &map)
{
    return convertQJsonToString(QJsonObject::fromVariantMap(map));
}

QString JsonHelper::convertQJsonToString(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject JsonHelper::convertStringToQJson(const QString &text)
{
    return convertByteArrayToQJson(text.toUtf8());
}

QJsonObject JsonHelper::convertByteArrayToQJson(const QByteArray &text)
{
    // No error is asked for: broken text, a repeated key and a top-level array all give an empty
    // object, which the caller cannot tell from {}.
    const QJsonDocument document = parseDocument(text);
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonArray JsonHelper::convertByteArrayToQJsonArray(const QByteArray &text)
{
    const QJsonDocument document = parseDocument(text);
    return document.isArray() ? document.array() : QJsonArray();
}

QString JsonHelper::convertVariantToString(const QVariant &value)
{
    // The number 5 goes through [5] and gives 5. Text keeps its quotes and escapes, a list keeps
    // its own brackets, and an invalid variant gives null.
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isObject())
        return convertQJsonToString(json.toObject());
    // A scalar has no document of its own: write it as the only element of an
    // array and drop the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

Json::Value JsonHelper::convertVariantToJsonValue(const QVariant &value)
{
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Json::Value();
    case QMetaType::Bool:
        return Json::Value(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Widened to 64 bits, signed and unsigned apart, so that large values keep their sign and
        // size.
        return Json::Value(static_cast<Json::Int64>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Json::Value(static_cast<Json::UInt64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Json::Value(value.toDouble());
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject: {
        Json::Value object(Json::objectValue);
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = convertVariantToJsonValue(it.value());
        return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonArray: {
        Json::Value array(Json::arrayValue);
        for (const QVariant &element : value.toList())
            array.append(convertVariantToJsonValue(element));
        return array;
    }
    default:
        // Other types, QString among them, go through their text form; a null QString becomes an
        // empty string, not a JSON null.
        return Json::Value(value.toString().toStdString());
    }
}

// Integers come back as 64-bit variants whatever their size, so an int sent through
// convertVariantToJsonValue returns as qlonglong. Null becomes an invalid QVariant.
QVariant JsonHelper::convertJsonValueToVariant(const Json::Value &value)
{
    switch (value.type()) {
    case Json::nullValue:
        return QVariant();
    case Json::intValue:
        return QVariant(static_cast<qlonglong>(value.asInt64()));
    case Json::uintValue:
        return QVariant(static_cast<qulonglong>(value.asUInt64()));
    case Json::realValue:
        return QVariant(value.asDouble());
    case Json::stringValue:
        return QVariant(QString::fromStdString(value.asString()));
    case Json::booleanValue:
        return QVariant(value.asBool());
    case Json::arrayValue: {
        QVariantList list;
        for (const Json::Value &element : value)
            list.append(convertJsonValueToVariant(element));
        return list;
    }
    case Json::objectValue: {
        QVariantMap map;
        for (const std::string &name : value.getMemberNames())
            map.insert(QString::fromStdString(name), convertJsonValueToVariant(value[name]));
        return map;
    }
    }
    return QVariant();
}

QString ConvertJsonHelper::variantMapSerialize(const QVariantMap &map)
{
    return JsonHelper::variantMapSerialize(map);
}
