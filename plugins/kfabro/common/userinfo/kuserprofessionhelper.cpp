#include "kuserprofessionhelper.h"

#include "kencryptedparams.h"
#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"

#include <jsonhelper.h>
#include <kdcinfo.h>
#include <ksettings.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const char kGroup[] = "kuserprofession";
const qint64 kValidityMs = 604800000; // 7 days

QVariantMap answerOf(KDownloadTask *task)
{
    return JsonHelper::parseDocument(task->getData()).object().toVariantMap();
}

bool isOkAnswer(const QVariantMap &answer)
{
    return answer.contains(QStringLiteral("data")) &&
           answer.value(QStringLiteral("result")).toString() == QLatin1String("ok");
}

} // namespace

KUserProfessionHelper::KUserProfessionHelper(QObject *parent) : QObject(parent)
{
    loadGroupMatchCache();
}

QString KUserProfessionHelper::profession()
{
    loadProfession();
    return QStringLiteral("%1_%2").arg(m_tag, m_group);
}

QString KUserProfessionHelper::checksum(const QString &groupsText, const QString &tagText, qint64 timestamp)
{
    const QByteArray text = (groupsText + tagText + QString::number(timestamp)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper());
}

void KUserProfessionHelper::loadProfession()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    m_validity = kValidityMs;
    m_timestamp = settings.value(QStringLiteral("timestamp"), 0).toLongLong();
    m_group.clear();
    const QStringList groups = settings.value(QStringLiteral("groups")).toStringList();
    const QString storedGroups = groups.size() == 1 ? groups.first() : QString();
    const QString storedTag = settings.value(QStringLiteral("tag"), QString()).toString();
    const QString storedChecksum = settings.value(QStringLiteral("md5"), QString()).toString();
    settings.endGroup();

    if (m_timestamp + m_validity >= fabro::currentMSecsSinceEpoch() &&
        checksum(storedGroups, storedTag, m_timestamp) == storedChecksum) {
        m_group = decodeRadix64Text(storedGroups);
        m_tag = decodeRadix64Text(storedTag);
        return;
    }
    queryInfo();
}

void KUserProfessionHelper::queryInfo()
{
    const QString payload =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("hdid"), KDcInfoCDetail::getHdid()}})
                              .toJson(QJsonDocument::Compact));
    const QString params = buildEncryptedParamText(payload);
    const QString rmsp =
        QStringLiteral("pc_common_client_%1_%2_").arg(KDcInfoCDetail::getVersion(), KDcInfoCDetail::getMC());
    const QString url =
        QStringLiteral("%1/partner.php/api/startup/v2/pro_recommend/profession_v2?cv=tag_group&rmsp=%2&%3")
            .arg(domainUrl(QStringLiteral("fabro")), QString::fromLatin1(QUrl::toPercentEncoding(rmsp)),
                 params);

    KDownloadParams downloadParams;
    downloadParams.setUrl(url);
    downloadParams.setOperation(5);
    downloadParams.setPriority(2);
    downloadParams.setEnableSSL(true);
    downloadParams.setMaxDataSize(maxInflatedBodySize());
    const TASKID id = KDownloadMgr::defaultInstance()->createTask(downloadParams);
    auto *task = new KDownloadTask;
    task->attach(id);
    connect(task, &KDownloadTask::onSuccess, this, &KUserProfessionHelper::onQueryInfoSuccess);
    connect(task, &KDownloadTask::onError, this, &KUserProfessionHelper::onQueryInfoError);
    // The task goes when it ends even if this helper is gone by then.
    connect(task, &KDownloadTask::onSuccess, task, &QObject::deleteLater);
    connect(task, &KDownloadTask::onError, task, &QObject::deleteLater);
    task->run();
}

void KUserProfessionHelper::onQueryInfoSuccess(TASKID, QString)
{
    auto *task = qobject_cast<KDownloadTask *>(sender());
    if (!task)
        return;
    const QVariantMap answer = answerOf(task);
    task->deleteLater();
    if (!isOkAnswer(answer))
        return; // not stored, not stamped: the next call asks again
    m_validity = kValidityMs;
    m_timestamp = fabro::currentMSecsSinceEpoch();
    const QVariantMap data = answer.value(QStringLiteral("data")).toMap();
    m_group = data.value(QStringLiteral("group")).toStringList().join(QLatin1Char(';'));
    m_tag = data.value(QStringLiteral("tag")).toString();
    saveProfession();
}

void KUserProfessionHelper::onQueryInfoError(TASKID, KDownloadErrorInfo)
{
    if (auto *task = qobject_cast<KDownloadTask *>(sender()))
        task->deleteLater();
}

void KUserProfessionHelper::onQueryGroupMatchError(TASKID tid, KDownloadErrorInfo info)
{
    onQueryInfoError(tid, info);
}

void KUserProfessionHelper::saveProfession()
{
    const QString groups = encodeRadix64Text(m_group);
    const QString tag = encodeRadix64Text(m_tag);
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QStringLiteral("timestamp"), m_timestamp);
    settings.setValue(QStringLiteral("groups"), QStringList{groups});
    settings.setValue(QStringLiteral("tag"), tag);
    settings.setValue(QStringLiteral("md5"), checksum(groups, tag, m_timestamp));
}

void KUserProfessionHelper::onQueryGroupMatchSuccess(TASKID, QString)
{
    auto *task = qobject_cast<KDownloadTask *>(sender());
    if (!task)
        return;
    GroupMatchEntry entry;
    entry.argInclude = task->property("argInclude").toString();
    entry.tsLast = fabro::currentMSecsSinceEpoch();
    const QVariantMap answer = answerOf(task);
    if (isOkAnswer(answer)) {
        entry.bMatch = !answer.value(QStringLiteral("data")).toList().isEmpty();
        entry.result = answer.value(QStringLiteral("data")).toStringList();
    }
    m_groupMatchCache.insert(entry.argInclude, entry);
    saveGroupMatchCache();
    task->deleteLater();
}

void KUserProfessionHelper::loadGroupMatchCache()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    const QStringList stored = settings.value(QStringLiteral("groupMatchQueryCache")).toStringList();
    if (stored.size() != 1)
        return;
    static const QRegularExpression hexText(QStringLiteral("^([0-9a-fA-F]{2})*$"));
    if (!hexText.match(stored.first()).hasMatch())
        return;
    const QJsonObject cache =
        JsonHelper::convertByteArrayToQJson(QByteArray::fromHex(stored.first().toLatin1()));
    const qint64 now = fabro::currentMSecsSinceEpoch();
    for (const QJsonValue &value : cache.value(QStringLiteral("caches")).toArray()) {
        const QJsonObject object = value.toObject();
        GroupMatchEntry entry;
        entry.argInclude = object.value(QStringLiteral("argInclude")).toString();
        entry.bMatch = object.value(QStringLiteral("bMatch")).toBool();
        entry.tsLast = object.value(QStringLiteral("tsLast")).toVariant().toLongLong();
        entry.result = object.value(QStringLiteral("result")).toString().split(QLatin1Char('|'));
        if (entry.tsLast + kValidityMs > now)
            m_groupMatchCache.insert(entry.argInclude, entry);
    }
}

void KUserProfessionHelper::saveGroupMatchCache()
{
    QJsonArray caches;
    for (const GroupMatchEntry &entry : qAsConst(m_groupMatchCache)) {
        caches.append(QJsonObject{{QStringLiteral("argInclude"), entry.argInclude},
                                  {QStringLiteral("bMatch"), entry.bMatch},
                                  {QStringLiteral("tsLast"), entry.tsLast},
                                  {QStringLiteral("result"), entry.result.join(QLatin1Char('|'))}});
    }
    const QString text = JsonHelper::convertQJsonToString(QJsonObject{{QStringLiteral("caches"), caches}});
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QStringLiteral("groupMatchQueryCache"),
                      QStringList{QString::fromLatin1(text.toUtf8().toHex())});
}
