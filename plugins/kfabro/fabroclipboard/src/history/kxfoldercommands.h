// The folder commands of the pages, for the history manager: add (42), file
// items (43), delete (44), rename (45), list (46) and the extend text (48);
// and the merge of the favourites' folders into the history after a sign-in.
//
// A folder lives in both stores: the history counts its items and is what the
// pages list; the signed-in user's favourites are what the cloud sync uploads,
// and after a sign-in the history's folders are rebuilt from them. Besides its
// record, a folder has a folder entry among the history's items (id = folder
// id, type 0x100), through which the item list shows it. While somebody is
// signed in, a change the favourites refuse answers false, emits nothing and
// leaves the history as it was.
//
// What it is given: the history store, the favourites manager as the manager
// holds it, and the item commands, whose deletion a folder's deletion with its
// files runs. Its signals are the manager's, which relays them.
// Thread-safety: the user-interface thread (command 43 also from the capture,
// for a new item whose record names a folder).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace clpbrd {

class KxCollectItems;
class KxItemCommands;
class KxLocalStorage;

class KxFolderCommands : public QObject
{
    Q_OBJECT
public:
    using Favourites = std::function<KxCollectItems *()>;

    KxFolderCommands(KxLocalStorage &history, Favourites favourites, KxItemCommands &items, QObject *parent);

    void addFolderRequest(const QString &request);
    void setItemFolderRequest(const QString &request);
    void deleteFolderRequest(const QString &request);
    void renameFolderRequest(const QString &request);
    void queryFoldersRequest(const QString &request);
    void setFolderExtendRequest(const QString &request);
    // The rows given go into the favourites, then the history's folders are
    // rebuilt from the favourites' in one store transaction (a rebuild that
    // fails leaves them as they were).
    void mergeCollectFolders(const QString &foldersJson, const QString &folderMapsJson);

signals:
    void addFolder(const QString &folderId, bool notify);
    void setFolder(const QString &id, bool notify);
    void deleteFolder(const QString &folderId, bool notify);
    void renameFolder(const QString &folderId, bool notify);
    void setFolderExtend(const QString &folderId, bool notify);

private:
    // Files one item; false, changing neither store, when a store refused.
    bool fileItemIntoFolder(const QString &md5, const QString &folderId, qint64 now,
                            KxCollectItems *favourites);
    // The folder entry's time or name, when the history has the entry.
    void touchFolderEntry(const QString &folderId, qint64 time);
    void renameFolderEntry(const QString &folderId, const QString &name);

    KxLocalStorage &m_history;
    Favourites m_favourites;
    KxItemCommands &m_items;
};

} // namespace clpbrd
