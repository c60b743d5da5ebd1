// The save-to-cloud option of KFabroDownloader: the request chain that finds
// the user's switch before the first try runs, and the cloud-space check.
#include "kfabrodownloader.h"

#include <jsonhelper.h>

#include "kfabrocloudservice.h"
#include "kfabrocommonhelper.h"
#include "kfabroreminddlg.h"

#include <kfabroappconfighelper.h>
#include <ksettings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWidget>

namespace {

// All requests share two reply slots; this dynamic property on the requester tells them which step
// was answered.
const char kMarkProperty[] = "mark";
const char kSwitchListMark[] = "resourceToCloud";
const char kUserSwitchMark[] = "userSwitch";
// No reply branch matches this mark, so the answer to the write only frees its requester.
const char kWriteSwitchMark[] = "updateCloudSwitch";
const char kCloudSpaceMark[] = "cloudSpace";

const int kGet = 1;
const int kPut = 3;

// A user who never decided: the service answers -1 or -2.
bool isUndecided(int cloudSwitch)
{
    return cloudSwitch == -1 || cloudSwitch == -2;
}

// A null body (a failed request), unreadable JSON and a non-object all give ok = false and an
// empty object, on which lookups are harmless.
QJsonObject jsonObject(const QByteArray *body, bool &ok)
{
    const QJsonDocument document = body ? JsonHelper::parseDocument(*body) : QJsonDocument();
    ok = document.isObject();
    return document.object();
}

} // namespace

void KFabroDownloader::decideSaveToCloud()
{
    // Without a configuration helper the option stays allowed. Below, only the exact text "1"
    // keeps it on, and the result is stored in m_param so that the later space reminder obeys it
    // too.
    QString allowed = QStringLiteral("1");
    if (fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance())
        allowed = config->getFabroAppConfig(QStringLiteral("KFabroCommon"), QStringLiteral("resourceToCloud"),
                                            QStringLiteral("1"), false, 3600);
    m_param.saveToCloud = m_param.saveToCloud && allowed == QLatin1String("1");
    if (!m_param.saveToCloud) {
        m_startNow = true;
        return;
    }
    // The call stands first because the comparison reads the value it fills in. A stored 0 or 1
    // lets the first try run at once; anything else holds it until the chain or the guard releases
    // it.
    m_startNow = isCloudServiceSwitchOn(m_cloudSwitch) && (m_cloudSwitch == 0 || m_cloudSwitch == 1);
    // Sent even when the try runs at once, so the stored switch is still refreshed from the
    // service.
    sendCloudRequest(QLatin1String(kSwitchListMark), kGet,
                     domainUrl(QStringLiteral("fabrostatic")) + QStringLiteral("/lumdoc/switch_pc"), 1000);
}

void KFabroDownloader::sendCloudRequest(const QString &mark, int method, const QString &url, int timeoutMs)
{
    QVariantMap options{{QStringLiteral("url"), url}};
    if (mark != QLatin1String(kSwitchListMark))
        options.insert(QStringLiteral("defaultCookie"), true);
    // Zero leaves the option out altogether, as the cloud-space request does.
    if (timeoutMs > 0)
        options.insert(QStringLiteral("timeout"), timeoutMs);
    auto *requester = new KFabroRequester(this, options, m_param.plgName, m_param.plgVersion, method, 0);
    requester->setProperty(kMarkProperty, mark);
    connect(requester, &KFabroRequester::onSuccess, this, &KFabroDownloader::onRequestSuccess);
    connect(requester, &KFabroRequester::onError, this, &KFabroDownloader::onRequestError);
    requester->request();
}

void KFabroDownloader::onRequestSuccess(const QByteArray &body)
{
    QObject *requester = sender();
    const QString mark = requester ? requester->property(kMarkProperty).toString() : QString();
    // The requester is still emitting its signal here, so it is deleted later rather than
    // directly.
    if (requester)
        requester->deleteLater();
    if (mark == QLatin1String(kSwitchListMark))
        handleLumdocSwitchReply(&body);
    else if (mark == QLatin1String(kUserSwitchMark))
        handleUserSwitchReply(&body);
    else if (mark == QLatin1String(kCloudSpaceMark))
        handleCloudSpaceReply(body);
}

void KFabroDownloader::onRequestError(KFabroRequestErrorInfo)
{
    QObject *requester = sender();
    const QString mark = requester ? requester->property(kMarkProperty).toString() : QString();
    if (requester)
        requester->deleteLater();
    // A failed step lets the download go on; the write and the space check change nothing.
    if (mark == QLatin1String(kSwitchListMark))
        handleLumdocSwitchReply(nullptr);
    else if (mark == QLatin1String(kUserSwitchMark))
        handleUserSwitchReply(nullptr);
}

void KFabroDownloader::handleLumdocSwitchReply(const QByteArray *body)
{
    bool ok = false;
    const QJsonObject reply = jsonObject(body, ok);
    // Stays "0" when the request failed or no entry carries the switch, which releases the held
    // try and ends the chain.
    QString flag = QStringLiteral("0");
    const QJsonArray switches = reply.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &entry : switches) {
        const QJsonValue upload = entry.toObject().value(QStringLiteral("lumdoc_upload"));
        if (!upload.isObject())
            continue;
        const QJsonValue value = upload.toObject().value(QStringLiteral("flag"));
        if (value.isString())
            flag = value.toString();
        // The first entry with a "lumdoc_upload" object decides, even if its flag is unusable. A
        // flag of "1" as text goes on to the user's switch; a number 1 is not a string and leaves
        // "0".
        break;
    }
    if (flag != QLatin1String("1")) {
        resumeTask(false);
        return;
    }
    // Encoded because it becomes a query value, where a raw "&" or "=" would split it.
    const QString rmsp = QString::fromLatin1(QUrl::toPercentEncoding(buildRmspParam(m_param.plgName)));
    sendCloudRequest(
        QLatin1String(kUserSwitchMark), kGet,
        domainUrl(QStringLiteral("docupload")) + QStringLiteral("/api/meta/v1/switch?rmsp=") + rmsp, 1000);
}

void KFabroDownloader::handleUserSwitchReply(const QByteArray *body)
{
    bool ok = false;
    const QJsonObject reply = jsonObject(body, ok);
    // An unreadable answer only releases the try; the locally stored switch is left alone.
    if (!ok) {
        resumeTask(false);
        return;
    }
    // A reply without "data" keeps the value read earlier, while "data" that is no number counts
    // as 0.
    if (reply.contains(QStringLiteral("data")))
        m_cloudSwitch = reply.value(QStringLiteral("data")).toInt(0);
    if (isUndecided(m_cloudSwitch)) {
        // The dialog runs its own event loop: the guard must not start the
        // transfer behind the user's back, and this downloader may go meanwhile.
        m_heldTryGuard.stop();
        QPointer<KFabroDownloader> self(this);
        checkShowCloudServiceDlg(m_parentWidget, m_param.plgName, m_param.plgVersion);
        if (!self)
            return;
        // Reads the switch again, since the dialog may have changed it. Only a decided 0 or 1 is
        // written back to the service.
        isCloudServiceSwitchOn(m_cloudSwitch);
        if (m_cloudSwitch == 0 || m_cloudSwitch == 1) {
            const QString path = m_cloudSwitch == 1 ? QStringLiteral("/api/meta/v1/open_switch")
                                                    : QStringLiteral("/api/meta/v1/close_switch");
            sendCloudRequest(QLatin1String(kWriteSwitchMark), kPut,
                             domainUrl(QStringLiteral("docupload")) + path, 2000);
        }
        emit sigResourceToCloudSwitchChanged(m_cloudSwitch);
        // A receiver of the signal may have deleted this object, and the lines below use members.
        if (!self)
            return;
    }
    setCloudServiceSwitch(m_cloudSwitch);
    // Has no effect when the try was already running, so the same path serves held and unheld
    // downloads.
    resumeTask(false);
    if (m_cloudSwitch == 1)
        sendCloudSpaceRequest();
}

void KFabroDownloader::sendCloudSpaceRequest()
{
    // Without the request m_remainRatio keeps its initial -1, so no reminder becomes due.
    if (KFabroCloudSpaceDlg::storedNoRemind())
        return;
    sendCloudRequest(QLatin1String(kCloudSpaceMark), kGet,
                     domainUrl(QStringLiteral("clouddocs")) + QStringLiteral("/api/v3/spaces"), 0);
}

void KFabroDownloader::handleCloudSpaceReply(const QByteArray &body)
{
    const QJsonObject reply = JsonHelper::parseDocument(body).object();
    const qint64 used = reply.value(QStringLiteral("used")).toVariant().toLongLong();
    const qint64 total = reply.value(QStringLiteral("total")).toVariant().toLongLong();
    const qint64 free = total - used;
    // A resource size of 0 never counts as short. With 90 of 100 used and a size of 20, free is
    // 10: the space is short and the ratio is 0.1.
    m_cloudSpaceShort = m_param.resSize > 0 && free < m_param.resSize;
    // A total of 0 would divide by zero, so it gives 1.0.
    m_remainRatio = total == 0 ? 1.0 : static_cast<double>(free) / static_cast<double>(total);
}

bool KFabroDownloader::cloudSpaceRemindDue(double &ratio) const
{
    // The initial -1 means no answer has arrived yet: the download then ends without a reminder
    // instead of waiting for one. `ratio` is left untouched when the result is false.
    if (!m_param.saveToCloud || !(m_remainRatio > 0 || m_cloudSpaceShort))
        return false;
    // Too little space is signalled as 0.0 whatever the real share: the example of 10 free out of
    // 100 for a size of 20 gives 0.0, while a size of 5 gives 0.1.
    ratio = m_cloudSpaceShort ? 0.0 : m_remainRatio;
    return true;
}
