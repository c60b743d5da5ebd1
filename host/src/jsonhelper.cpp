#include <jsonhelper.h>

#include <QJsonArray>
#include <QJsonDocument>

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
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() ? document.object() : QJsonObject();
}

QString JsonHelper::convertVariantToString(const QVariant &value)
{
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
        return Json::Value(value.toString().toStdString());
    }
}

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
