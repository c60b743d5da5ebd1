// The page notifications of the history manager, and the page commands that
// only relay a text.
#include "kfabrolog.h"
#include "kxmulticlipboarddatamgr.h"
#include "kxpagecommands.h"
#include "kxpagenotifications.h"
#include "kxpageprotocol.h"

#include <jsonhelper.h>
#include <kthreadtaskposter.h>

#include <QByteArray>

namespace clpbrd {

namespace {

const char kSourceFile[] = "plugins/kfabro/fabroclipboard/src/history/kxmulticlipboarddatamgrnotify.cpp";

void postNotification(int message, const QByteArray &payload, const char *function, int line)
{
    postPageNotification(message, payload, SMTO_ABORTIFHUNG, KThreadTaskLocation(function, kSourceFile, line));
}

} // namespace

void KxMultiClipboardDataMgr::notify(int message, const QString &text, bool)
{
    postNotification(message, text.toLocal8Bit(), "clpbrd::KxMultiClipboardDataMgr::notify", __LINE__);
}

void KxMultiClipboardDataMgr::notifyBase64(int message, const QString &text, bool)
{
    postNotification(message, text.toUtf8().toBase64(), "clpbrd::KxMultiClipboardDataMgr::notifyBase64",
                     __LINE__);
}

void KxMultiClipboardDataMgr::notifyOverSize(int code)
{
    QVariantMap answer;
    answer.insert(QStringLiteral("code"), code);
    notify(pagemessage::OverSize, JsonHelper::variantMapSerialize(answer), true);
}

void KxMultiClipboardDataMgr::relayPageMessage(const QVariantMap &request)
{
    const int message = request.value(QStringLiteral("dataType")).toInt();
    // Pages trust what comes under the module's message numbers.
    if (!pagecommand::isPageMessageNumber(message)) {
        KFabroLog::instance()->log(
            QStringLiteral("KxMultiClipboardDataMgr::relayPageMessage dropped message %1").arg(message),
            KFabroLog::Error);
        return;
    }
    notify(message, request.value(QStringLiteral("dataValue")).toString(), true);
}

void KxMultiClipboardDataMgr::relayPageText(int message, const QString &text)
{
    notify(message, text, true);
}

void KxMultiClipboardDataMgr::answerFeatureSwitches(const QString &request)
{
    QVariantMap answer = JsonHelper::convertStringToQJson(request).toVariantMap();
    QVariantMap switches;
    switches.insert(QStringLiteral("pick_xkw"), true);
    switches.insert(QStringLiteral("pick_tag_clipbrd"), true);
    switches.insert(QStringLiteral("pick_paper_lite_editor"), true);
    answer.insert(QStringLiteral("result"), switches);
    notify(pagemessage::FeatureSwitches, JsonHelper::variantMapSerialize(answer), true);
}

} // namespace clpbrd
