// The item lists of the pages, for the history manager: the history's page
// (page command 9, the host's request 8) and the favourites' page (command
// 11), answered from the stores at once, then completed from the user's cloud
// history or cloud favourites when the switches allow it (page message 29).
//
// Page message 9: the history's page of items, folder entries as folder
// objects, collected items marked "favorite", the summary "clipbrdInfo".
// Page message 11: the favourites' page of items. The cloud's rows that the
// history (or the favourites) lacks are entered; a row whose md5 names no
// item folder is left out.
//
// Guarantees: the cloud's answers and the retry of a load made before the
// login state was known run on this object's thread, and not at all once it
// is gone.
// Thread-safety: the user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace clpbrd {

class IKxHistoryCloud;
class KxCollectItems;
class KxLocalStorage;

class KxItemPages : public QObject
{
public:
    using Favourites = std::function<KxCollectItems *()>;
    using CollectedIds = std::function<QStringList()>;

    // The history store and the favourites manager (null: none) as the
    // manager holds them; `collectedIds` answers every collected md5.
    KxItemPages(KxLocalStorage &history, Favourites favourites, CollectedIds collectedIds, QObject *parent);

    // The cloud the lists are completed from; null: none.
    void setCloud(IKxHistoryCloud *cloud) { m_cloud = cloud; }

    // Commands 9 and 11: the stores' page, then the cloud's rows.
    void getItems(const QString &request);
    void getCollectItems(const QString &request);

    void sendItemsData(const QString &request);
    void sendCollectItemsData(const QString &request);
    // One page of the cloud's rows while somebody is signed in; the rows end
    // in the callbacks below.
    void loadCloudItems(const QString &request);
    void loadCloudCollectItems(const QString &request);
    void onCloudItemsLoaded(const QString &request, int code, const QVariantList &rows);
    void onCloudCollectItemsLoaded(const QString &request, int code, const QVariantList &rows);

private:
    KxLocalStorage &m_history;
    Favourites m_favourites;
    CollectedIds m_collectedIds;
    IKxHistoryCloud *m_cloud = nullptr;
};

} // namespace clpbrd
