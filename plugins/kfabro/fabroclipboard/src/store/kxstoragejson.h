// JSON text in and out of the clipboard stores: the page conditions that the
// queries read and the conditions that the stores hand to their own queries.
//
// Every store reads JSON through these functions and nothing else; the text
// itself is parsed and written by the host's JsonHelper. The reading rules
// are those of the item query: a key of another JSON type than the one read
// takes its default.
//
// Thread-safety: plain functions over values; any thread.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace clpbrd {
namespace storagejson {

// The object of `text`; text that is no JSON object, the empty text
// included, reads as the empty object.
QJsonObject parseObject(const QString &text);
// Compact JSON text of `object`.
QString toText(const QJsonObject &object);

// The "requestKey" string of a query condition, which the answer echoes so
// that a page can match it to its request; the empty text when absent.
QString readRequestKey(const QString &conditionText);

// A JSON string, else the empty text.
QString readString(const QJsonValue &value);
// A whole JSON number within 32 bits, else 0.
int readInteger(const QJsonValue &value);
// Any JSON number, truncated toward zero to 64 bits (clamped at its ends),
// else 0.
qint64 readNumber(const QJsonValue &value);
// The value as text: a string as it stands, a whole number in decimal digits
// (never in exponent form, so that it reads back as an integer), any other
// number in its shortest form, true and false as words, anything else empty.
QString valueText(const QJsonValue &value);

} // namespace storagejson
} // namespace clpbrd
