// The clipboard cloud sync's task queue. The history manager's change signals
// reach it here; each one asks the cloud proxy for a later synchronisation.
//
// What it does now: every change slot, while the switch "resourceToCloud" is on
// (for items added and removed also only while "onlyfavorite" is off), calls
// the proxy's triggerCloudSync(false). The tasks themselves are not built yet.
//
// Thread-safety: the user-interface thread; the history manager's signals from
// its worker arrive queued.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace clpbrd {

class KxCloudFileProxy;
class KxMultiClipboardDataMgr;

class KxCloudFileSync : public QObject
{
    Q_OBJECT
public:
    // The proxy is the queue's owner (its Qt parent).
    explicit KxCloudFileSync(KxCloudFileProxy *proxy);

    // Connects the slots below to the history manager's signals of the same meaning.
    void connectDataMgrSignals(KxMultiClipboardDataMgr *manager);

    // ---- Cloud folder reconciliation and size ----
    //
    // Both look at the auto-cloud folder's files ("file" entries changed at or
    // after beforestamp; 0 or less: all). syncFromCloud deletes, locally and in
    // the cloud, the listed items that are not favourites, then runs the queue
    // at once: true when that run succeeds. A failed listing deletes nothing.
    void syncFromCloud(qint64 beforestamp, std::function<void(bool)> callback);
    void getCloudFilesSize(qint64 beforestamp, std::function<void(bool ok, qint64 size)> callback);

public slots:
    void onCollectItem(const QString &, bool);
    void onAddTag(const QString &, bool);
    void onSetTag(const QString &, bool);
    void onUpdate(const QString &, bool);
    void onAddFolder(const QString &, bool);
    void onSetFolder(const QString &, bool);
    void onDleteFolder(const QString &, bool);
    void onRenameFolder(const QString &, bool);
    void onSetFolderExtend(const QString &, bool);
    void onSetIteUseState(const QString &, bool);
    void onItemAdded(const QString &);
    void onItemRemoved(const QString &);

    // ---- Copy recommendation ----
    //
    // Counts the captures of the suite's programs within a sliding window
    // ("copy_recommend_interval_min" minutes of the bubble configuration) and
    // sends page message 50 with the program's name when the count reaches
    // "copy_recommend_trriger_count"; the count then starts again. Time is
    // fabro::currentMSecsSinceEpoch.
    void onCopyTrigger(const QString &processName);

private:
    void triggerLater(bool itemChange);

    QPointer<KxCloudFileProxy> m_proxy;

    // ---- Copy recommendation ----
    qint64 m_recommendIntervalMs = -1;
    int m_recommendTriggerCount = -1;
    // Times of the copies counted and not yet expired, oldest first.
    QList<qint64> m_recommendCopies;
};

} // namespace clpbrd
