/*
 * Provides the process-wide utility object and saves display marks, one at a time, in a single
 * text setting. Each save reads the whole stored object, changes one entry and writes everything
 * back, so marks under other keys and in the other part survive.
 */
#include "kfabroresourceutils.h"

#include <jsonhelper.h>
#include <ksettings.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr char kShopGroup[] = "kfabroresourceshop";
constexpr char kDisplayMarksKey[] = "displayMarkEncrypt";

} // namespace

KFabroResourceUtils *KFabroResourceUtils::instance()
{
    static KFabroResourceUtils *utils = new KFabroResourceUtils;
    return utils;
}

void KFabroResourceUtils::saveDisplayMarks(const QString &key, const QString &value, bool external)
{
    if (key.isEmpty())
        return;
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kShopGroup));
    const QString stored = settings.value(QLatin1String(kDisplayMarksKey), QString()).toString();
    QJsonObject marks;
    if (!stored.isEmpty())
        marks = QJsonDocument::fromJson(QByteArray::fromBase64(stored.toLatin1())).object();

    const QString partName = external ? QStringLiteral("external") : QStringLiteral("internal");
    QJsonObject part = marks.value(partName).toObject();
    part.insert(key, QJsonObject{{QLatin1String(kDisplayMarksKey), value}});
    // value() returned a copy of the part, so it has to be put back; without this line the new
    // mark would be lost.
    marks.insert(partName, part);

    const QByteArray text = JsonHelper::convertQJsonToString(marks).toUtf8();
    settings.setValue(QLatin1String(kDisplayMarksKey), QString::fromLatin1(text.toBase64()));
    settings.endGroup();
}
