// Import of cloud items into the local history: the favourites store's rows
// whose item folders are missing here are downloaded as archives and unpacked
// into the item folders. No database row is written here; the history manager
// takes the answer from there.
#include "kxcloudimport.h"

#include "kxcloudfolders.h"
#include "kxfavoritestorage.h"

#include "clipboardlog.h"
#include "itemarchive.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxcloudfilesync.h"
#include "kxmulticlipboarddatamgr.h"

#include "kfabrocommonhelper.h"
#include "kpromise.h"
#include "kxpageprotocol.h"

#include <jsonhelper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <memory>

namespace clpbrd {
namespace {

const int kImportMessage = pagemessage::ItemImported;
const int kQueryLimit = 40;

QString logName(bool collected)
{
    return collected ? QStringLiteral("loadCollectItem") : QStringLiteral("loadCloudItem");
}

// Asks for the network state when the failure is reported, not when the import began: 100 while
// online, 1 when the connection is gone.
int failureCode()
{
    return isNetworkOnline() ? 100 : 1;
}

// The query as the import asks it: visible rows only, at most one page.
QString importQuery(const QString &condition)
{
    QVariantMap query = JsonHelper::convertStringToQJson(condition).toVariantMap();
    // Overwrites a showstate given by the caller, so the condition cannot ask for other rows.
    query.insert(QStringLiteral("showstate"), 0);
    // A limit in the condition is replaced whatever its size: 500 and 10 both become 40. A
    // condition without one gets none.
    if (query.contains(QStringLiteral("limit")))
        query.insert(QStringLiteral("limit"), kQueryLimit);
    return JsonHelper::variantMapSerialize(query);
}

// What one import shares between its downloads.
struct ImportState
{
    // Rows are added as their archives are unpacked, so their order may differ from the order
    // requested.
    QVariantList loaded;
    qint64 bytes = 0;
};

// Unpacks the archive of `md5` as the import keeps it: into the history's
// item folder, or for a collected item into the collect folder and from there
// into the history's. The archive goes once everything is in place.
bool unpackItem(const QString &archive, const QString &md5, bool collected)
{
    const QString historyFolder = getDefaultItemDir() + md5;
    if (!collected) {
        if (!unzipToDir(archive, historyFolder))
            return false;
    } else {
        const QString collectDir = getUserCollectDir(currentUserId());
        // Without this test the md5 alone would serve as the path, and the archive would be
        // unpacked relative to the working directory.
        if (collectDir.isEmpty())
            return false;
        const QString collectFolder = collectDir + md5;
        // The copy starts only after a complete unzip. When either step fails, the archive stays
        // where it is.
        if (!unzipToDir(archive, collectFolder) || !copyDirectory(collectFolder, historyFolder))
            return false;
    }
    QFile::remove(archive);
    return true;
}

} // namespace

KxCloudImport::KxCloudImport(KxFavoriteStorage *store, KxCloudFolders &folders, KxCloudFileSync *sync,
                             ReadinessCheck readiness, Notify notify, QObject *parent)
    : QObject(parent), m_store(store), m_folders(folders), m_sync(sync), m_readiness(std::move(readiness)),
      m_notify(std::move(notify))
{}

void KxCloudImport::setHistoryManager(KxMultiClipboardDataMgr *manager)
{
    m_manager = manager;
}

// Reads rows from the store once the database is ready, leaves out those deleted or already
// present here, and has importItems fetch the rest. The code is 0 only if every row requested was
// loaded; otherwise the rows that did load are still handed over.
void KxCloudImport::loadItems(const QString &condition, bool collected, LoadCallback callback)
{
    auto answer = [callback](int code, const QVariantList &items) {
        if (callback)
            callback(code, items);
    };
    if (!isNetworkOnline()) {
        answer(1, QVariantList());
        return;
    }
    const QString query = importQuery(condition);
    logInfo(logName(collected) + QStringLiteral(" start: ") + query);

    QPointer<KxCloudImport> self(this);
    m_readiness([self, query, collected, answer](bool ready) {
        if (!self)
            return;
        if (!ready) {
            logInfo(logName(collected) + QStringLiteral(" end: error"));
            answer(failureCode(), QVariantList());
            return;
        }
        QVariantList rows;
        if (collected) {
            QVariantMap result;
            self->m_store->query(query, result);
            rows = result.value(QStringLiteral("data")).toList();
        } else {
            self->m_store->queryAutoCloudItems(query, rows);
        }
        KxMultiClipboardDataMgr *manager = self->m_manager;
        QStringList deletedList;
        // Without a manager the list stays empty, and no row is skipped as deleted.
        if (manager)
            deletedList = collected ? manager->getCollectDeletedItemIds(QString())
                                    : manager->getLocalDeletedItemIds(QString());
        const QSet<QString> deleted(deletedList.cbegin(), deletedList.cend());

        QVariantList requested;
        for (const QVariant &row : rows) {
            const QString md5 = row.toMap().value(QStringLiteral("md5")).toString();
            if (deleted.contains(md5) || hasItemData(md5, collected))
                continue;
            requested.append(row);
        }
        // Counted after the filter, so skipped rows are no failures. Of 40 rows with 5 deleted and
        // 30 present, 5 are requested: 5 loaded give code 0, and 4 give a failure code with those
        // 4 rows. Nothing requested gives 0 as well.
        const int requestedCount = requested.size();
        auto finish = [collected, requestedCount, answer](const QVariantList &loaded) {
            logInfo(logName(collected) + QStringLiteral(" end: ok cloudItems: ") +
                    JsonHelper::convertVariantToString(loaded));
            answer(loaded.size() == requestedCount ? 0 : failureCode(), loaded);
        };
        self->importItems(requested, collected, finish);
    });
}

// Makes one executor per row to fetch, each downloading and unpacking one item, then answers with
// the rows that loaded and reports the totals to the sync.
void KxCloudImport::importItems(const QVariantList &items, bool collected, ImportCallback callback)
{
    // Shared ownership, because the download callbacks run after this method has returned.
    auto state = std::make_shared<ImportState>();
    QStringList requestedMd5s;
    for (const QVariant &value : items)
        requestedMd5s.append(value.toMap().value(QStringLiteral("md5")).toString());
    QList<fabro::Executor> executors;
    QPointer<KxCloudImport> self(this);
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        const QString md5 = item.value(QStringLiteral("md5")).toString();
        // A row's md5 names the item's folders: one that is no md5 is never
        // fetched, and so counts as not loaded.
        if (!isItemMd5(md5) || hasItemData(md5, collected))
            continue;
        executors.append([self, item, md5, collected, state](std::function<void()> resolve, std::function<void()>) {
            if (!self)
                return;
            auto downloaded = [md5, collected, state, item, resolve](int code, const QString &) {
                if (code == 0) {
                    // Must be the path downloadItemFile saves to: the folder for the same flag,
                    // with the md5 as file name.
                    const QString archive = (collected ? getCloudFilesDir() : getAutoCloudFilesDir()) +
                                            QDir::separator() + md5;
                    // The size is read before unpacking, since unpackItem removes the archive when
                    // it succeeds.
                    if (QFileInfo::exists(archive))
                        state->bytes += QFileInfo(archive).size();
                    if (unpackItem(archive, md5, collected))
                        state->loaded.append(item);
                }
                // Resolved after a failure too, so one lost item does not keep the others from
                // being answered. A failed row shows only by its absence from the loaded list.
                resolve();
            };
            self->m_folders.downloadItemFile(md5, collected, downloaded);
        });
    }
    // With nothing to fetch the answer comes inside the call, and no page message is sent.
    if (executors.isEmpty()) {
        if (callback)
            callback(QVariantList());
        return;
    }

    fabro::KPromise::fromExecutors(executors)
        ->then(fabro::KPromise::fromFunction([self, state, requestedMd5s, callback] {
            if (!self)
                return;
            if (callback)
                callback(state->loaded);
            // The callback may have ended this object, and the sync may be gone on its own, so
            // both are tested before the statistics.
            if (!self || !self->m_sync)
                return;
            if (!state->loaded.isEmpty())
                self->m_sync->reportDownloadSuccess(state->loaded.size(), state->bytes, false);
            if (state->loaded.size() < requestedMd5s.size()) {
                QSet<QString> loadedMd5s;
                for (const QVariant &item : state->loaded)
                    loadedMd5s.insert(item.toMap().value(QStringLiteral("md5")).toString());
                // Counts requested md5s that are not among the loaded ones: with a, b and c
                // requested and a and c loaded, one is missing. Rows passed over for a malformed
                // md5 are counted here too.
                int missing = 0;
                for (const QString &md5 : requestedMd5s)
                    missing += loadedMd5s.contains(md5) ? 0 : 1;
                self->m_sync->reportDownloadFail(0, missing, false);
            }
        }))
        ->start();
    if (m_notify)
        m_notify(kImportMessage, QVariantMap{{QStringLiteral("favorite"), collected}});
}

} // namespace clpbrd
