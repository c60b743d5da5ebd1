// The page commands on single items and the tag list, for the history
// manager: tags (25 add, 26 list, 27 set an item's), collecting (10),
// deleting (6 one item, 33 several), the used state (51); and the merge of
// the favourites' tags into the history after a sign-in.
//
// Every md5 passes isItemMd5 before it reaches a store or a path: one that
// fails names no item. While somebody is signed in, a tag or tag list the
// favourites refuse answers false, emits nothing and leaves the history as it
// was. A deletion takes the item's folder, its tag and folder counts, its row
// and its favourites' maps (the favourite itself when asked).
//
// What it is given: the history store, the history folder's kept size (a
// deletion takes its item folder off it) and the favourites manager as the
// manager holds it; the cloud later (setCloud), whose favourites a deletion
// of several items also leaves. Its signals are the manager's, which relays
// them.
// Thread-safety: the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace clpbrd {

class IKxHistoryCloud;
class KxCollectItems;
class KxHistorySize;
class KxLocalStorage;

class KxItemCommands : public QObject
{
    Q_OBJECT
public:
    using Favourites = std::function<KxCollectItems *()>;

    KxItemCommands(KxLocalStorage &history, KxHistorySize &historySize, Favourites favourites,
                   QObject *parent);

    // Null: none.
    void setCloud(IKxHistoryCloud *cloud) { m_cloud = cloud; }

    void addTagRequest(const QString &request);
    // Also writes the answer's text into `answer`.
    void queryUsedTagsRequest(const QString &request, QString &answer);
    void setItemTagRequest(const QString &request);
    void collectItemRequest(const QString &request);
    void deleteItem(const QString &md5, bool removeCollected, bool notifyPages);
    void deleteItems(const QString &md5List, bool notifyPages);
    void setItemUseStateRequest(const QString &request);
    // The rows given go into the favourites, then the history's tags are
    // rebuilt from the favourites' in one store transaction (a rebuild that
    // fails leaves them as they were).
    void mergeCollectTags(const QString &tagsJson, const QString &tagMapsJson);

signals:
    void addTag(const QString &tag, bool notify);
    void setTag(const QString &md5, bool notify);
    void itemDeleted(const QString &md5);
    void setItemUseState(const QString &md5, bool notify);

private:
    // The deletion steps of one valid md5.
    void eraseItem(const QString &md5, bool removeCollected);

    KxLocalStorage &m_history;
    KxHistorySize &m_historySize;
    Favourites m_favourites;
    IKxHistoryCloud *m_cloud = nullptr;
};

} // namespace clpbrd
