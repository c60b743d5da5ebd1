// The host's JSON helpers: conversions between Qt variants, Qt JSON, jsoncpp
// values and JSON text.
//
// Text is compact UTF-8 JSON; integers (64-bit times included) stay integers.
// Text that is not a JSON object reads as an empty object.
// Thread-safety: no state; any thread.
#pragma once

#include <khost/khostglobal.h>

#include <json/value.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KHOST_API JsonHelper
{
public:
    // QJsonDocument::fromJson for text from outside (a page, a server, a file),
    // refusing, as IllegalValue at the key's offset with a null document, text
    // in which one object names a key twice: Qt 5's parser leaks the earlier
    // value of a repeated key when that is a non-empty array or object.
    static QJsonDocument parseDocument(const QByteArray &text, QJsonParseError *error = nullptr);
    // The map as the text of one JSON object.
    static QString variantMapSerialize(const QVariantMap &map);
    static QString convertQJsonToString(const QJsonObject &object);
    static QJsonObject convertStringToQJson(const QString &text);
    static QJsonObject convertByteArrayToQJson(const QByteArray &text);
    // Text that is not a JSON array reads as an empty array.
    static QJsonArray convertByteArrayToQJsonArray(const QByteArray &text);
    // Maps and lists as objects and arrays, any other value as one JSON scalar
    // ("null" for an invalid variant).
    static QString convertVariantToString(const QVariant &value);

    // jsoncpp values: objects and maps, arrays and lists, and the scalars map
    // onto each other; 64-bit integers survive both ways.
    static Json::Value convertVariantToJsonValue(const QVariant &value);
    static QVariant convertJsonValueToVariant(const Json::Value &value);
};

// The host's older name for the map-to-text conversion its script objects use.
class KHOST_API ConvertJsonHelper
{
public:
    // The map as the text of one JSON object (JsonHelper::variantMapSerialize).
    static QString variantMapSerialize(const QVariantMap &map);
};
