#include "kxapphelpers.h"

#include <QJsonDocument>

QByteArray variantToJson(const QVariant &value)
{
    return QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
}
