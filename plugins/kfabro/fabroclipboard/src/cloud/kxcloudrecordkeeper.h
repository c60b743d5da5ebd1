// The keeper of the cloud proxy's record, its favourites database
// "fabro_clipbrd.db" directly in the clipboard home folder (not the user's own
// favourites): it owns the store, brings it in line with the resource library
// of the plug-in "multiclipboard", stores it in the object storage and
// records it there, and merges another computer's copy into it before each
// upload. The proxy owns it (its Qt child) and forwards its database members
// to it; the history manager and the sync queue (statistics) are handed over.
//
// Guarantees: every answer runs once, from the event loop, and not at all
// once the keeper is gone (uploadDatabase's object-storage step excepted).
// Nothing goes out while nobody is signed in: the library and the storage key
// are per user, and a reply for another user than the one who asked is
// dropped. installDatabase works at once.
//
// Thread-safety: the user-interface thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace clpbrd {

class KxCloudFileSync;
class KxFavoriteStorage;
class KxMultiClipboardDataMgr;
struct ResourceListReply;

class KxCloudRecordKeeper : public QObject
{
    Q_OBJECT
public:
    // `sync` hears the downloads' statistics; `merged` runs after another
    // computer's copy has been merged into the record (a gathering may follow).
    KxCloudRecordKeeper(KxCloudFileSync *sync, std::function<void()> merged, QObject *parent);
    ~KxCloudRecordKeeper() override;

    // The history manager whose favourites and history learn the record's
    // deletions, tags and folders (null: none).
    void setHistoryManager(KxMultiClipboardDataMgr *manager);
    KxFavoriteStorage *store() const { return m_store.get(); }

    // The proxy's database members (kxcloudfileproxy.h says what each does).
    void getResourceList(std::function<void(bool)> answer);
    void downloadDatabase(const QString &url, const QString &md5, std::function<void(bool)> answer);
    bool installDatabase(const QString &downloadedPath, const QString &md5);
    void uploadDatabase(std::function<void(bool)> answer);
    void addResource(const QString &md5, const QString &key, const QString &objectName,
                     std::function<void(bool)> answer);
    void noteRecordedItem(const QString &md5);
    // The favourite was collected (or uncollected) now.
    void noteFavouriteCollected(const QString &md5, bool collected);
    // A user change: the next readiness check installs the library's record anew.
    void forgetRecordBase();

    static QString databasePath();
    static QString downloadPath();
    static QString mergeBasePath();

private:
    // Why a library listing gave no list.
    enum class ListFailure
    {
        OtherUser, // the reply came after the user changed
        Malformed, // the reply is no well-formed list
        Request,   // the request failed (reason: its error code)
    };
    // Asks the library for the signed-in user's records: `listed` with a
    // well-formed reply for the user who asked, or `failed`; neither once the
    // keeper is gone. False, and nothing is asked, without a user or without
    // the library's address.
    bool requestResourceList(const char *caller, std::function<void(const ResourceListReply &)> listed,
                             std::function<void(ListFailure, int reason)> failed);
    void applyRecordedDeletions(KxMultiClipboardDataMgr *manager, const QStringList &md5s);
    void mergeRecordIntoFavourites(KxMultiClipboardDataMgr *manager, const QStringList &deletions);
    void downloadLibraryCopy(const QString &url, const QString &md5, std::function<void(bool)> answer);
    void mergeLibraryChanges(std::function<void(bool)> answer);
    bool mergeDownloadedDatabase(const QString &downloadedPath, const QString &md5);
    void storeDatabase(const QString &userId, std::function<void(bool)> answer);
    void setRecordBase(const QByteArray &content);
    qint64 favouriteTime(const QString &md5) const;

    QPointer<KxCloudFileSync> m_sync;
    QPointer<KxMultiClipboardDataMgr> m_manager;
    std::function<void()> m_merged;
    std::unique_ptr<KxFavoriteStorage> m_store;
    // The library's record as this computer last installed or stored it:
    // the copy another computer's upload is merged against. Known once a
    // readiness check has run for the signed-in user.
    QByteArray m_recordBase;
    QString m_recordBaseMd5;
    bool m_recordBaseKnown = false;
    // When this process wrote the record's item rows, and collected
    // favourites, by md5 in lower case.
    QHash<QString, qint64> m_recordRowsWritten;
    QHash<QString, qint64> m_favouritesCollected;
};

} // namespace clpbrd
