#include "resumepagecopy.h"

#include "itemfolders.h"
#include "kfabrolog.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>
#include <ksettings.h>

#include <QJsonObject>
#include <QStringList>

namespace {

const char kGroup[] = "ktavroresume";
const char kRecordKeyPart[] = "tempContent";
const int kAppliedType = 3;

QStringList recordKeys(QSettings &settings)
{
    return settings.childKeys().filter(QLatin1String(kRecordKeyPart), Qt::CaseSensitive);
}

// The first record key's text in the open group; "" without one.
QString firstRecordText(QSettings &settings)
{
    const QStringList keys = recordKeys(settings);
    return keys.isEmpty() ? QString() : settings.value(keys.first()).toString();
}

QVariantMap recordOf(const QString &text)
{
    return JsonHelper::convertStringToQJson(text).toVariantMap();
}

bool isPending(const QVariantMap &record)
{
    return !record.isEmpty() && record.value(QStringLiteral("type"), 0).toInt() != 0;
}

QString pendingText()
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QLatin1String(kGroup));
    const QString text = firstRecordText(settings);
    settings.endGroup();
    return text;
}

void removeRecordKeys(QSettings &settings)
{
    for (const QString &key : recordKeys(settings))
        settings.remove(key);
}

} // namespace

bool hasResumeTempContent()
{
    return isPending(recordOf(pendingText()));
}

bool hasResumeRecordKey()
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QLatin1String(kGroup));
    const bool found = !recordKeys(settings).isEmpty();
    settings.endGroup();
    return found;
}

QString resumeTempContent()
{
    const QString text = pendingText();
    return isPending(recordOf(text)) ? text : QString();
}

void clearResumeTempContent()
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QLatin1String(kGroup));
    removeRecordKeys(settings);
    settings.endGroup();
}

bool applyResumeTempContent(clpbrd::KxMultiItemData *item)
{
    if (!item)
        return false;
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QLatin1String(kGroup));
    const QVariantMap record = recordOf(firstRecordText(settings));
    if (!isPending(record))
        return false;

    applyRecordFolderId(item, record.value(QStringLiteral("folderid")).toString());
    const bool applied = record.value(QStringLiteral("type")).toInt() == kAppliedType;
    if (applied)
        applyResumeRecord(item, record);
    removeRecordKeys(settings);
    settings.endGroup();
    return applied;
}

void applyRecordFolderId(clpbrd::KxMultiItemData *item, const QString &folderId)
{
    if (!item || folderId.isEmpty())
        return;
    if (isFolderId(folderId))
        item->folderid = folderId;
    else
        KFabroLog::instance()->log(QStringLiteral("page copy: refused a folder id"), KFabroLog::Error);
}

bool applyResumeRecord(clpbrd::KxMultiItemData *item, const QVariantMap &record)
{
    if (!item)
        return false;
    QVariantMap content;
    content.insert(QStringLiteral("content"), item->content);
    content.insert(QStringLiteral("from"), record.value(QStringLiteral("from")).toMap());
    item->content = JsonHelper::variantMapSerialize(content);
    return true;
}
