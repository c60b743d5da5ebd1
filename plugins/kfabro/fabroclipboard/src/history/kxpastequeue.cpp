// Paste from the history: page commands 8 and 34.
#include "kxmulticlipboarddatamgr.h"

#include "itemdata.h"
#include "kdeferredcalls.h"
#include "kfabrolog.h"
#include "kxmultiitemdata.h"
#include "mainwindow.h"

#include <jsonhelper.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QVariantList>

namespace clpbrd {

namespace {

const int kFirstPasteDelayMs = 100;
const int kPasteStepMs = 300;
// What the steps leave a target between its Ctrl+V and the next rebuild at the
// default "postDelay" (300 - 50): the keys wait in its input queue until it
// reads them, and it reads the clipboard only then.
const int kTargetReadMs = 250;

// Why a paste ends without keys; never the item's content.
void logNoPaste(const char *request, const char *why)
{
    KFabroLog::instance()->log(QStringLiteral("KxMultiClipboardDataMgr::%1 no paste: %2")
                                   .arg(QLatin1String(request), QLatin1String(why)),
                               KFabroLog::Error);
}

} // namespace

bool KxMultiClipboardDataMgr::putItemOnClipboard(const QString &md5, bool collect)
{
    // The last paste's item is still there only while its marker is: with the
    // listener off, another program's copy does not empty lastPasteMd5, and
    // Ctrl+V would paste that copy instead.
    if (md5 == lastPasteMd5() && KxMultiClipDiskConnecter::isIgnoreClipboardChange())
        return true;
    return m_diskConnecter.disk2Clipboard(md5, collect);
}

void KxMultiClipboardDataMgr::pasteItem(const QString &md5, bool collect, HWND target)
{
    if (md5.isEmpty()) {
        logNoPaste("pasteItem", "no item");
        return;
    }
    // A collected copy is preferred to the history's, whatever the page asked.
    if (loadCollectItemData(md5))
        collect = true;
    MainWindow *panel = m_pastePanel;
    if (!panel) {
        logNoPaste("pasteItem", "no paste panel");
        return;
    }
    // A request without a window pastes into the panel's last target.
    const HWND window = target ? target : panel->targetWindow();
    if (!window || !IsWindow(window)) {
        logNoPaste("pasteItem", "no live target window");
        return;
    }
    if (!putItemOnClipboard(md5, collect)) {
        logNoPaste("pasteItem", "the item could not be put on the clipboard");
        return;
    }
    setLastPasteMd5(md5);
    panel->postCtrlV(target);
}

void KxMultiClipboardDataMgr::queuePasteItems(const QString &request, HWND target)
{
    const QVariantList entries =
        JsonHelper::convertStringToQJson(request).toVariantMap().value(QStringLiteral("data")).toList();
    QList<PasteTask> tasks;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        PasteTask task;
        task.itemMd5 = map.value(QStringLiteral("itemMd5")).toString();
        task.collect = map.value(QStringLiteral("collect")).toBool();
        task.targetWindow = target;
        if (hasItemData(task.itemMd5, task.collect))
            tasks.append(task);
    }
    if (tasks.isEmpty())
        return;
    // A running chain takes the new tasks in turn.
    if (!m_pasteChainRunning) {
        m_pasteChainRunning = true;
        fabro::setOwnedTimeout(this, kFirstPasteDelayMs, [this] { onPasteItem(); });
    }
    m_pasteQueue.append(tasks);
}

void KxMultiClipboardDataMgr::onPasteItem()
{
    if (m_pasteQueue.isEmpty()) {
        m_pasteChainRunning = false;
        return;
    }
    QElapsedTimer runStarted;
    runStarted.start();
    const PasteTask task = m_pasteQueue.takeFirst();
    MainWindow *panel = m_pastePanel;
    const char *why = nullptr;
    if (task.itemMd5.isEmpty())
        why = "no item";
    else if (!task.targetWindow || !IsWindow(task.targetWindow))
        why = "no live target window";
    else if (!panel)
        why = "no paste panel";
    else if (!putItemOnClipboard(task.itemMd5, task.collect))
        why = "the item could not be put on the clipboard";
    if (why) {
        logNoPaste("onPasteItem", why);
        continuePasteChain(kPasteStepMs - runStarted.elapsed());
        return;
    }
    setLastPasteMd5(task.itemMd5);
    // The next task may replace the clipboard only once this Ctrl+V is out and
    // the target has had its time to read it, however long "postDelay" is.
    const QPointer<KxMultiClipboardDataMgr> self(this);
    panel->postCtrlV(task.targetWindow, [self, runStarted] {
        if (self)
            self->continuePasteChain(qMax<qint64>(kPasteStepMs - runStarted.elapsed(), kTargetReadMs));
    });
}

void KxMultiClipboardDataMgr::continuePasteChain(qint64 waitMs)
{
    if (m_pasteQueue.isEmpty()) {
        m_pasteChainRunning = false;
        return;
    }
    fabro::setOwnedTimeout(this, static_cast<int>(qBound<qint64>(0, waitMs, kPasteStepMs)),
                           [this] { onPasteItem(); });
}

} // namespace clpbrd
