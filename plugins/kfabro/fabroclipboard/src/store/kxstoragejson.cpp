/*
 * Text is parsed and written by JsonHelper, and the readers each turn one QJsonValue into a plain
 * value without reporting an error. A missing key yields an undefined value, which fails their
 * type tests and takes the default, so callers can chain parseObject, value and a reader
 * unchecked.
 */
#include "kxstoragejson.h"

#include <jsonhelper.h>

#include <cmath>
#include <limits>

namespace clpbrd {
namespace storagejson {

QJsonObject parseObject(const QString &text)
{
    return JsonHelper::convertStringToQJson(text);
}

QString toText(const QJsonObject &object)
{
    return JsonHelper::convertQJsonToString(object);
}

QString readRequestKey(const QString &conditionText)
{
    return readString(parseObject(conditionText).value(QLatin1String("requestKey")));
}

QString readString(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

int readInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Tested before the cast, which is undefined for a double outside int: 2.5 and 3000000000 both
    // give 0.
    if (std::floor(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

qint64 readNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // Drops the fraction on either side of zero: -2.7 becomes -2, where floor would give -3.
    const double number = std::trunc(value.toDouble());
    // 2^63 itself does not fit; clamp before the conversion, which would
    // otherwise be undefined.
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Below 2^53 a double holds whole numbers exactly, so the cast keeps each digit: 1.7e12
        // becomes "1700000000000".
        const double number = value.toDouble();
        // Times in milliseconds arrive as numbers; "1.7e+12" would not read
        // back as an integer.
        if (std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(number));
        // The fewest digits that read back as the same double: 0.1 stays "0.1".
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return QString();
    }
}

} // namespace storagejson
} // namespace clpbrd
