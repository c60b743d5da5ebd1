/*
 * Turns a variant map into compact one-line JSON text, with a null string for an empty map.
 */
#include <kappcontext.h>

#include <QJsonDocument>
#include <QJsonObject>

KAppContext::KAppContext(QObject *parent) : QObject(parent) {}

QString KAppContext::switchMapToString(const QVariantMap &params)
{
    if (params.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Compact));
}
