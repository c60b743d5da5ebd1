#include "kxpastequeue.h"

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

KxPasteQueue::KxPasteQueue(PutOnClipboard putOnClipboard, Pasting pasting, QObject *parent)
    : QObject(parent), m_putOnClipboard(std::move(putOnClipboard)), m_pasting(std::move(pasting))
{
}

void KxPasteQueue::setPanel(MainWindow *panel)
{
    m_panel = panel;
}

void KxPasteQueue::pasteItem(const QString &md5, bool collect, HWND target)
{
    if (md5.isEmpty()) {
        logNoPaste("pasteItem", "no item");
        return;
    }
    // A collected copy is preferred to the history's, whatever the page asked.
    if (loadCollectItemData(md5))
        collect = true;
    MainWindow *panel = m_panel;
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
    if (!m_putOnClipboard(md5, collect)) {
        logNoPaste("pasteItem", "the item could not be put on the clipboard");
        return;
    }
    m_pasting(md5);
    panel->postCtrlV(target);
}

void KxPasteQueue::queuePasteItems(const QString &request, HWND target)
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
    if (!m_chainRunning) {
        m_chainRunning = true;
        fabro::setOwnedTimeout(this, kFirstPasteDelayMs, [this] { runNext(); });
    }
    m_queue.append(tasks);
}

void KxPasteQueue::runNext()
{
    if (m_queue.isEmpty()) {
        m_chainRunning = false;
        return;
    }
    QElapsedTimer runStarted;
    runStarted.start();
    const PasteTask task = m_queue.takeFirst();
    MainWindow *panel = m_panel;
    const char *why = nullptr;
    if (task.itemMd5.isEmpty())
        why = "no item";
    else if (!task.targetWindow || !IsWindow(task.targetWindow))
        why = "no live target window";
    else if (!panel)
        why = "no paste panel";
    else if (!m_putOnClipboard(task.itemMd5, task.collect))
        why = "the item could not be put on the clipboard";
    if (why) {
        logNoPaste("onPasteItem", why);
        continueChain(kPasteStepMs - runStarted.elapsed());
        return;
    }
    m_pasting(task.itemMd5);
    // The next task may replace the clipboard only once this Ctrl+V is out and
    // the target has had its time to read it, however long "postDelay" is.
    const QPointer<KxPasteQueue> self(this);
    panel->postCtrlV(task.targetWindow, [self, runStarted] {
        if (self)
            self->continueChain(qMax<qint64>(kPasteStepMs - runStarted.elapsed(), kTargetReadMs));
    });
}

void KxPasteQueue::continueChain(qint64 waitMs)
{
    if (m_queue.isEmpty()) {
        m_chainRunning = false;
        return;
    }
    fabro::setOwnedTimeout(this, static_cast<int>(qBound<qint64>(0, waitMs, kPasteStepMs)),
                           [this] { runNext(); });
}

} // namespace clpbrd
