#include "kxtagchanneltasks.h"

#include "kxcloudfilesync.h"

#include "kxcloudfileproxy.h"
#include "kxfavoritestorage.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxmultiitemdata.h"
#include "kxshopsettings.h"
#include "kxtagdata.h"

#include <QDateTime>

namespace clpbrd {

namespace {

// The used value of an update record that sets none.
const int kNoUsedValue = -1;

int usedOf(const QVariantMap &record)
{
    const QVariant used = record.value(QStringLiteral("used"));
    return used.isValid() ? used.toInt() : kNoUsedValue;
}

// Writes the record's given time and used value into an item read by `read`;
// false when nothing was read or the write failed.
template <typename Read, typename Write>
bool applyUseState(const QString &md5, const QString &timestamp, int used, Read read, Write write)
{
    KxMultiItemData item;
    read(md5, &item);
    if (item.md5.isEmpty())
        return false;
    if (!timestamp.isEmpty())
        item.time = timestamp.toLongLong(nullptr, 10);
    if (used != kNoUsedValue)
        item.used = used;
    return write(md5, &item);
}

} // namespace

KxTagChannelTasks::KxTagChannelTasks(KxCloudFileSync &sync) : m_sync(sync) {}

QList<CloudFilesTask> KxTagChannelTasks::produceAddTag()
{
    return m_sync.produceTasks(
        true, [this](const KxCloudFileSync::ProducerInputs &inputs, QList<CloudFilesTask> &tasks) {
            for (const KxTagData &tag : inputs.manager->queryCollectTags(QString())) {
                if (inputs.record->isTagExist(tag.tag))
                    continue;
                QVariantMap params;
                params.insert(QStringLiteral("tag"), tag.tag);
                tasks.append(KxCloudFileSync::makeProducedTask(
                    tag.tag, CloudFilesChannelTag, CloudFilesOperationAdd, makeAddTagTask(params, {})));
            }
        });
}

QList<CloudFilesTask> KxTagChannelTasks::produceUseState()
{
    // The pending updates are the favourites' own; the body checks the record.
    return m_sync.produceTasks(false, [this](const KxCloudFileSync::ProducerInputs &inputs,
                                             QList<CloudFilesTask> &tasks) {
        KxMultiClipboardDataMgr *manager = inputs.manager;
        for (const QVariant &value : manager->queryCollectUpdateRecords(QString())) {
            const QVariantMap record = value.toMap();
            const QString id = record.value(QStringLiteral("id")).toString();
            if (id.isEmpty())
                continue;
            const QString timestamp =
                record.value(QStringLiteral("timestamp"), QStringLiteral("0")).toString();
            // A record without a time or without a used value carries no change.
            if (timestamp.toDouble() == 0 || usedOf(record) == kNoUsedValue) {
                manager->removeCollectUpdateRecord(id);
                continue;
            }
            tasks.append(KxCloudFileSync::makeProducedTask(id, CloudFilesChannelAuto, CloudFilesOperationSet,
                                                           makeUseStateTask(record, {})));
        }
    });
}

KxTagChannelTasks::TaskRun KxTagChannelTasks::makeAddTagTask(const QVariantMap &params,
                                                             std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    return [self, params, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        const auto finish = [&](bool ok) {
            KxCloudFileSync::endTask(resultCallback, onSuccess, onFailure, ok);
        };
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        const QString tag = params.value(QStringLiteral("tag")).toString();
        if (!store || tag.isEmpty()) {
            finish(false);
            return;
        }
        KxTagData data;
        data.tag = tag;
        data.timestamp = QDateTime::currentMSecsSinceEpoch();
        finish(store->addTag(tag, data));
    };
}

KxTagChannelTasks::TaskRun KxTagChannelTasks::makeUseStateTask(const QVariantMap &record,
                                                               std::function<void(bool)> resultCallback)
{
    QPointer<KxCloudFileSync> self(&m_sync);
    return [self, record, resultCallback](std::function<void()> onSuccess, std::function<void()> onFailure) {
        const auto fail = [&] {
            if (resultCallback)
                resultCallback(false);
            onFailure();
        };
        const auto succeed = [&](const QString &id) {
            if (KxMultiClipboardDataMgr *manager = self ? self->historyManager() : nullptr)
                manager->removeCollectUpdateRecord(id);
            onSuccess();
            if (resultCallback)
                resultCallback(true);
        };
        KxFavoriteStorage *store = self ? self->cloudRecord() : nullptr;
        const QString id = record.value(QStringLiteral("id")).toString();
        if (!store || id.isEmpty()) {
            fail();
            return;
        }
        const bool hasAutoCloudRow = store->isAutoCloudItemExist(id);
        const bool hasItemRow = store->isItemExist(id);
        // Nothing of the item is in the cloud: the change has nowhere to go.
        if (!hasAutoCloudRow && !hasItemRow) {
            succeed(id);
            return;
        }
        const QString timestamp = record.value(QStringLiteral("timestamp")).toString();
        const int used = usedOf(record);
        if (timestamp.isEmpty() && used == kNoUsedValue) {
            fail();
            return;
        }
        if (hasAutoCloudRow && !applyUseState(
                                   id, timestamp, used,
                                   [store](const QString &md5, KxMultiItemData *item) {
                                       return store->getAutoCloudItem(md5, item);
                                   },
                                   [store](const QString &md5, const KxMultiItemData *item) {
                                       return store->updateAutoCloudItem(md5, item);
                                   })) {
            fail();
            return;
        }
        if (hasItemRow &&
            !applyUseState(
                id, timestamp, used,
                [store](const QString &md5, KxMultiItemData *item) { return store->get(md5, item); },
                [store](const QString &md5, const KxMultiItemData *item) {
                    return store->update(md5, item);
                })) {
            fail();
            return;
        }
        succeed(id);
    };
}

} // namespace clpbrd
