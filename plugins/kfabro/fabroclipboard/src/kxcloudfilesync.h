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

#include <QObject>
#include <QPointer>
#include <QString>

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

private:
    void triggerLater(bool itemChange);

    QPointer<KxCloudFileProxy> m_proxy;
};

} // namespace clpbrd
