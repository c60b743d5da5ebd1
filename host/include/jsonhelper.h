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
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class KHOST_API JsonHelper
{
public:
    // The map as the text of one JSON object.
    static QString variantMapSerialize(const QVariantMap &map);
    static QString convertQJsonToString(const QJsonObject &object);
    static QJsonObject convertStringToQJson(const QString &text);
    static QJsonObject convertByteArrayToQJson(const QByteArray &text);
    // Maps and lists as objects and arrays, any other value as one JSON scalar
    // ("null" for an invalid variant).
    static QString convertVariantToString(const QVariant &value);

    // jsoncpp values: objects and maps, arrays and lists, and the scalars map
    // onto each other; 64-bit integers survive both ways.
    static Json::Value convertVariantToJsonValue(const QVariant &value);
    static QVariant convertJsonValueToVariant(const Json::Value &value);
};
