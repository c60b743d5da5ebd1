#include "kxcloudfilesync.h"

#include "kxcloudfileproxy.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxshopsettings.h"

namespace clpbrd {

KxCloudFileSync::KxCloudFileSync(KxCloudFileProxy *proxy) : QObject(proxy), m_proxy(proxy) {}

void KxCloudFileSync::connectDataMgrSignals(KxMultiClipboardDataMgr *manager)
{
    if (!manager)
        return;
    connect(manager, &KxMultiClipboardDataMgr::collectItem, this, &KxCloudFileSync::onCollectItem);
    connect(manager, &KxMultiClipboardDataMgr::addTag, this, &KxCloudFileSync::onAddTag);
    connect(manager, &KxMultiClipboardDataMgr::setTag, this, &KxCloudFileSync::onSetTag);
    connect(manager, &KxMultiClipboardDataMgr::update, this, &KxCloudFileSync::onUpdate);
    connect(manager, &KxMultiClipboardDataMgr::addFolder, this, &KxCloudFileSync::onAddFolder);
    connect(manager, &KxMultiClipboardDataMgr::setFolder, this, &KxCloudFileSync::onSetFolder);
    connect(manager, &KxMultiClipboardDataMgr::deleteFolder, this, &KxCloudFileSync::onDleteFolder);
    connect(manager, &KxMultiClipboardDataMgr::renameFolder, this, &KxCloudFileSync::onRenameFolder);
    connect(manager, &KxMultiClipboardDataMgr::setFolderExtend, this, &KxCloudFileSync::onSetFolderExtend);
    connect(manager, &KxMultiClipboardDataMgr::setItemUseState, this, &KxCloudFileSync::onSetIteUseState);
    connect(manager, &KxMultiClipboardDataMgr::itemAdded, this, &KxCloudFileSync::onItemAdded);
    connect(manager, &KxMultiClipboardDataMgr::itemDeleted, this, &KxCloudFileSync::onItemRemoved);
}

void KxCloudFileSync::triggerLater(bool itemChange)
{
    if (!m_proxy || !isResourceToCloud())
        return;
    if (itemChange && isOnlyFavorite())
        return;
    m_proxy->triggerCloudSync(false);
}

void KxCloudFileSync::onCollectItem(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onAddTag(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onSetTag(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onUpdate(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onAddFolder(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onSetFolder(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onDleteFolder(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onRenameFolder(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onSetFolderExtend(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onSetIteUseState(const QString &, bool)
{
    triggerLater(false);
}

void KxCloudFileSync::onItemAdded(const QString &)
{
    triggerLater(true);
}

void KxCloudFileSync::onItemRemoved(const QString &)
{
    triggerLater(true);
}

} // namespace clpbrd
