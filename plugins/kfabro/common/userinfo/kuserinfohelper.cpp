/*
 * Fetches the user's account record from the service, keeps it in m_result and hands it to callers
 * and to listeners of broadcastUserInfo. A query runs as a promise: getQueryResult starts it or
 * queues behind a running one, startQuery answers from the record when it can, multiQueryRequest
 * tries up to two addresses, and requestUserInfo sends a request whose reply returns through
 * onQueryUserInfoDone and parseUserInfo. The service object is shared through instance() and needs
 * a configuration before its first query. After the application's quit it remains but sends
 * nothing more.
 */
#include "kuserinfohelper.h"

#include "kansyctaskdata.h"
#include "kfabroabtractreminddlg.h"
#include "kdeferredcalls.h"
#include "kfabroclock.h"
#include "kfabrocommonhelper.h"
#include "kfabrocommonhttpaccess.h"
#include "kfabroformdata.h"
#include "kfabrologinmanager.h"
#include "khttpaccessencryptapicontent.h"
#include "kpromise.h"
#include "kxmoduleinfo.h"

#include <jsonhelper.h>
#include <kfabroappconfighelper.h>
#include <kxloggerlite.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <exception>
#include <memory>

namespace FabroTr {

namespace {

const uint kOkSlot = 255;
const uint kFailSlot = 256;
// After an HTTP 429, queries started within this many milliseconds end without a request.
const qint64 kBackoffMs = 30000;
// An address containing this path is posted through the encrypting helper, and its reply is
// decrypted.
const char kEncryptedPath[] = "/client/user/v1/all_info_v6e";

// Kept outside the service so that it can be asked when there is none. service and pendingQuery
// only observe: they turn null by themselves when the object or the promise is destroyed. The
// object is owned by serviceOwner().
struct ServiceState
{
    QPointer<KUserInfoHelper> service;
    bool terminated = false;
    bool configured = false;
    // The configuration is an address list of the embedding add-on's own.
    bool ownAddressList = false;
    QPointer<fabro::KPromise> pendingQuery;
};

ServiceState &serviceState()
{
    static ServiceState state;
    return state;
}

std::unique_ptr<KUserInfoHelper> &serviceOwner()
{
    static std::unique_ptr<KUserInfoHelper> owner;
    return owner;
}

// What the reminder dialogs report as "resp_id": the last query's result.
QString lastQueryResultText()
{
    // The state is read directly because instance() would create a service just to answer a
    // report.
    const KUserInfoHelper *service = serviceState().service;
    return service ? service->failReason() : QString();
}

void logParts(KxLoggerLite::Level level, const QStringList &parts)
{
    KxLoggerLite::writeMsg(level, QStringLiteral("KUserInfoHelper"), parts.join(QLatin1Char(' ')));
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The continuations of an attempt ride on its access as user data. The API is
// deprecated in Qt 5.15 but is the one the access's other users share.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void attachStep(QObject *holder, uint slot, KUserInfoHelper::Step step)
{
    // The holder takes over the task data: a QObject deletes user data still attached when it is
    // destroyed.
    holder->setUserData(slot, new fabro::KAnsycTaskData(std::move(step)));
}

fabro::KAnsycTaskData *attachedStep(QObject *holder, uint slot)
{
    return dynamic_cast<fabro::KAnsycTaskData *>(holder->userData(slot));
}

// setUserData does not delete what it replaces, so the data is deleted here. The slot is then
// emptied, or the holder's destructor would delete the same data again.
void releaseStep(QObject *holder, uint slot)
{
    delete holder->userData(slot);
    holder->setUserData(slot, nullptr);
}
QT_WARNING_POP

} // namespace

KUserInfoHelper::KUserInfoHelper() : QObject(nullptr), m_manager(new QNetworkAccessManager(this))
{
    m_result.reset();
    if (usesOwnQuery())
        KFabroLoginManager::connectLoginStatusChanged(this, SLOT(onUserInfoChanged()));
    // The reminder dialogs' reports carry the result of the last query.
    fabro::setUserInfoResultSource(&lastQueryResultText);
}

// The registered source is a plain pointer to a function that reads this service's state, so it is
// withdrawn together with the service.
KUserInfoHelper::~KUserInfoHelper()
{
    fabro::setUserInfoResultSource(nullptr);
}

// Creates the service on first use. It returns null once the application has quit or while no
// application object exists, so callers have to test the result.
KUserInfoHelper *KUserInfoHelper::instance()
{
    ServiceState &state = serviceState();
    if (state.terminated || !QCoreApplication::instance())
        return nullptr;
    if (!state.service) {
        // The application's quit ends the service's network work (onTerm); the
        // object itself lives until the module is unloaded.
        serviceOwner().reset(new KUserInfoHelper);
        state.service = serviceOwner().get();
        connect(QCoreApplication::instance(), SIGNAL(aboutToQuit()), state.service, SLOT(onTerm()));
    }
    return state.service;
}

// The state is cleared before the object is deleted, so serviceState().service is already null
// while the destructor runs. This also clears terminated and configured: a later instance() may
// create a new service, which has to be configured again.
void KUserInfoHelper::releaseInstance()
{
    serviceState() = ServiceState();
    serviceOwner().reset();
}

// Takes effect once: a later call, or one made after setConfig, changes nothing. Empty names are
// replaced by the name of this module.
void KUserInfoHelper::configureClient(const QString &clientName, const QString &moduleName)
{
    ServiceState &state = serviceState();
    if (state.terminated || state.configured)
        return;
    KUserInfoHelper *service = instance();
    if (!service)
        return;
    const QString ownName = KxModuleInfo::instance()->moduleName();
    KUserInfoConfig config;
    config.clientName = clientName.isEmpty() ? ownName : clientName;
    config.moduleName = moduleName.isEmpty() ? ownName : moduleName;
    config.moduleVersion = KxModuleInfo::instance()->fileVersion();
    config.urls = QStringList{clientApiBaseUrl() + QStringLiteral("/user/v1/all_info_v6")};
    service->setConfig(config);
    // setConfig has just marked the address list as the add-on's own. The address here is built
    // from the client API base, so the mark is taken back, which has to happen after that call.
    state.ownAddressList = false;
}

bool KUserInfoHelper::isListedPlugin()
{
    return serviceState().ownAddressList;
}

// False for the listed modules: for them the constructor does not follow login changes and
// getQueryResult returns at once.
bool KUserInfoHelper::usesOwnQuery()
{
    static const QStringList coreInformed{QStringLiteral("konlinecover"), QStringLiteral("konlinefonts")};
    return !coreInformed.contains(KxModuleInfo::instance()->moduleName());
}

void KUserInfoHelper::setConfig(const KUserInfoConfig &config)
{
    m_config = config;
    m_result.setConfig(config);
    serviceState().configured = true;
    serviceState().ownAddressList = true;
}

// Delivers the record through the callback and broadcastUserInfo once the query has ended, whether
// it succeeded or not. Without a client name, or in a module that makes no queries of its own, it
// returns without calling the callback.
void KUserInfoHelper::getQueryResult(Callback callback, bool forceUpdate)
{
    logParts(KxLoggerLite::Info, {QStringLiteral("getQueryResult begin -- :"), QStringLiteral("forceUpdate:"),
                                  flag(forceUpdate)});
    if (m_config.clientName.isEmpty() || !usesOwnQuery())
        return;

    ServiceState &state = serviceState();
    QPointer<KUserInfoHelper> self(this);
    // A pending promise that still has finally handlers counts as running. The call then repeats
    // itself after that query with its own forceUpdate: a plain call can be answered from the
    // fresh record, while a forced one drops the record first.
    if (state.pendingQuery && !state.pendingQuery->finallyList().isEmpty()) {
        state.pendingQuery->finally([self, callback, forceUpdate] {
            if (self)
                self->getQueryResult(callback, forceUpdate);
        });
        return;
    }

    // A record that lacks user_logined counts as unchanged. If it says false and the user has
    // logged in since, the old content is dropped although no update was forced.
    const auto logined = m_result.resultMap().constFind(QStringLiteral("user_logined"));
    const bool loginChanged =
        logined != m_result.resultMap().cend() && logined.value().toBool() != KFabroLoginManager::isLogined();
    const bool refresh = loginChanged || forceUpdate;
    if (refresh)
        m_result.reset();

    fabro::KPromise *promise = fabro::KPromise::fromExecutors({[self, refresh](Step resolve, Step reject) {
        if (self)
            self->startQuery(refresh, resolve, reject);
        else
            reject();
    }});
    // A rejected query ends like a resolved one: the callers get the record either way.
    promise->then(fabro::KPromise::fromFunction(Step()), fabro::KPromise::fromFunction(Step()));
    promise->finally([self, callback, forceUpdate] {
        if (!self)
            return;
        // A slot of this signal may delete the service, which is why self is tested again before
        // the record is used.
        emit self->broadcastUserInfo(self->m_result.allInfo());
        if (!self)
            return;
        if (forceUpdate)
            logParts(KxLoggerLite::Error, {QStringLiteral("getQueryResult result :"),
                                           QStringLiteral("request id:"), self->m_result.requestId()});
        if (callback) {
            // The callback gets a copy, since it may start a new query that resets m_result while
            // it is still reading.
            const KUserInfoQueryResult copy = self->m_result;
            callback(copy);
        }
    });
    // Stored before start(), so that a getQueryResult call made during the start finds this query.
    state.pendingQuery = promise;
    promise->start();
}

void KUserInfoHelper::refreshQuery(bool forceUpdate)
{
    getQueryResult(Callback(), forceUpdate);
}

// Resolving here means that the query is over, not that the record is good. A 429 stamped at
// 100000 ms makes queries before 130000 ms end at the first test, and a record with a final answer
// ends them at the second. "No login" is as final as a good answer; other states lead to a
// request.
void KUserInfoHelper::startQuery(bool refresh, Step resolve, Step reject)
{
    if (fabro::currentMSecsSinceEpoch() < m_backoffStamp + kBackoffMs) {
        resolve();
        return;
    }
    const int state = m_result.state();
    if (state == KUserInfoQueryResult::StateOk || state == KUserInfoQueryResult::StateNoLogin) {
        resolve();
        return;
    }
    m_result.reset();
    QPointer<KUserInfoHelper> self(this);
    multiQueryRequest(
        m_config.urls,
        [self, refresh](const QString &url, int idx, Step ok, Step fail) {
            if (self)
                self->requestUserInfo(refresh, url, idx, 2, 0, 500, ok, fail);
            else
                fail();
        },
        resolve, reject);
}

void KUserInfoHelper::multiQueryRequest(const QStringList &urls, RequestOne requestOne, Step resolve,
                                        Step reject)
{
    logParts(KxLoggerLite::Info,
             {QStringLiteral("multiQueryRequest:"), QStringLiteral("urls:"), urls.join(QLatin1Char(' '))});
    // The array below has two places, so a longer list is refused before the loop could write past
    // its end.
    if (urls.size() > 2) {
        reject();
        return;
    }
    fabro::Executor attempts[2] = {fabro::KPromise::fromFunction(Step()),
                                   fabro::KPromise::fromFunction(Step())};
    for (int i = 0; i < urls.size(); ++i) {
        const QString url = urls.at(i);
        attempts[i] = [requestOne, url, i](Step res, Step rej) {
            if (requestOne)
                requestOne(url, i + 1, res, rej);
            else
                rej();
        };
    }
    // The second URL only when the first attempt failed; the outer query always resolves.
    fabro::KPromise::create(attempts[0])
        ->then(fabro::KPromise::fromFunction(Step()), attempts[1])
        ->finally([resolve] { resolve(); })
        ->start();
}

// The first address gets 5000 by default and the other 10000, unless the application configuration
// holds a value under the key. A configured "abc" for the first address falls back to 5000.
int KUserInfoHelper::attemptTimeout(int idx) const
{
    const QString key =
        idx == 1 ? QStringLiteral("requestAllInfoTimeout0") : QStringLiteral("requestAllInfoTimeout1");
    const QString defaultText = idx == 1 ? QStringLiteral("5000") : QStringLiteral("10000");
    QString text = defaultText;
    if (fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance())
        text = config->getFabroAppConfig(QStringLiteral("KFabroCommon"), key, defaultText, false, 3600);
    bool ok = false;
    const int timeout = text.toInt(&ok, 10);
    // A configuration that is no number must not make every attempt time out at once.
    return ok ? timeout : defaultText.toInt();
}

// Sends one request, or waits for a login first. ok is also called when nothing could be sent,
// which ends the query without trying the second address.
void KUserInfoHelper::requestUserInfo(bool force, const QString &url, int idx, int retryCount, int curTick,
                                      int interval, Step ok, Step fail)
{
    logParts(KxLoggerLite::Info,
             {QStringLiteral("requestUserInfo:"), QStringLiteral("url:"), url, QStringLiteral("idx:"),
              QString::number(idx), QStringLiteral("retryCount:"), QString::number(retryCount),
              QStringLiteral("interval:"), QString::number(interval), QStringLiteral("m_pManager:"),
              QString::number(reinterpret_cast<quintptr>(m_manager))});
    // onTerm deletes the manager; a retry that fires afterwards ends here.
    if (!m_manager) {
        ok();
        return;
    }
    if (!KFabroLoginManager::isLogined()) {
        m_result.setValue(QStringLiteral("user_logined"), false);
        logParts(KxLoggerLite::Error,
                 {QStringLiteral("requestUserInfo:no login!!!"), QStringLiteral("url:"), url,
                  QStringLiteral("idx:"), QString::number(idx), QStringLiteral("retryCount:"),
                  QString::number(retryCount), QStringLiteral("interval:"), QString::number(interval)});
        // A local object is enough: retryLater reads the properties before it returns and copies
        // the numbers into the delayed function.
        QObject properties;
        properties.setProperty("retryCount", retryCount);
        properties.setProperty("curTick", curTick);
        properties.setProperty("interval", interval);
        QPointer<KUserInfoHelper> self(this);
        retryLater(
            &properties,
            [self, force, url, idx](int n, int t, int iv, Step retryOk, Step retryFail) {
                if (self)
                    self->requestUserInfo(force, url, idx, n, t, iv, retryOk, retryFail);
                else
                    retryFail();
            },
            ok, fail);
        return;
    }
    // getQueryResult compares this mark with the current login state to notice a change.
    m_result.setValue(QStringLiteral("user_logined"), true);

    const QUrl target(url);
    // The account's session and cookies go to the service's own hosts only.
    const bool serviceHost = isServiceHost(target);
    const QByteArray body =
        encodeFormFields({{QStringLiteral("rmsp"), buildRmspParam(m_config.clientName)},
                          {QStringLiteral("sid"), serviceHost ? KFabroLoginManager::sessionId() : QString()},
                          {QStringLiteral("user_id"), KFabroLoginManager::userId()},
                          {QStringLiteral("pid"), m_config.pid}});
    QNetworkRequest request(target);
    KFabroCommonHttpAccess::acceptEncodings(request);
    QNetworkReply *reply = nullptr;
    // Stays null for a plain request. parseUserInfo takes an encryptor attached to the access as
    // the sign that the reply has to be decrypted.
    KHttpAccessEncryptApiContent *encryptor = nullptr;
    if (url.contains(QLatin1String(kEncryptedPath))) {
        encryptor = new KHttpAccessEncryptApiContent;
        reply = encryptor->post(m_manager, request, body, QStringLiteral("form"),
                                buildRmspParam(m_config.clientName));
    } else {
        request.setRawHeader("X_REQUESTED_WITH", "XMLHttpRequest");
        if (serviceHost)
            request.setRawHeader("Cookie", KFabroLoginManager::cookies().toLatin1());
        reply = m_manager->post(request, body);
    }

    auto *access = new KFabroCommonHttpAccess(reply, QString(), QString(), attemptTimeout(idx));
    access->setMethod(QStringLiteral("post"));
    access->setAttachedObject(encryptor);
    // The steps and properties have to be in place before start(), as onQueryUserInfoDone reads
    // them from the access.
    attachStep(access, kOkSlot, ok);
    attachStep(access, kFailSlot, fail);
    access->setProperty("url_idx", idx);
    access->setProperty("force", force);
    connect(access, &KFabroCommonHttpAccess::done, this, &KUserInfoHelper::onQueryUserInfoDone);
    access->start();
    logParts(KxLoggerLite::Info,
             {QStringLiteral("requestUserInfo:request interface"), QStringLiteral("url:"), url});
}

// With 2 retries, tick 0 and interval 500, the first call raises the tick to 1 and waits, the
// second raises it to 2 and waits, and the third reaches 3 and calls ok. A user who stays logged
// out is thus checked three times, with two waits between. Null properties lead to ok at once.
void KUserInfoHelper::retryLater(QObject *properties, RetryFunction retry, Step ok, Step fail)
{
    const int n = properties ? properties->property("retryCount").toInt() : 0;
    const int t = properties ? properties->property("curTick").toInt() + 1 : 0;
    const int iv = properties ? properties->property("interval").toInt() : 0;
    if (properties && n > 0 && t <= n) {
        fabro::setTimeout(iv, [retry, n, t, iv, ok, fail] {
            if (retry)
                retry(n, t, iv, ok, fail);
            else
                fail();
        });
        return;
    }
    ok();
}

// The record is filled first, because the steps lead on to callers that read it. The steps are
// deleted only after one of them has run, since they hold the functions being executed.
void KUserInfoHelper::onQueryUserInfoDone(KFabroCommonHttpAccess *httpAccess)
{
    if (!httpAccess) {
        logParts(KxLoggerLite::Error, {QStringLiteral("onQueryUserInfoDone:httpAccess null_prt")});
        return;
    }
    const bool force = httpAccess->property("force").toBool();
    const QString bodyLength = QString::number(httpAccess->rawResult().size());
    logParts(force ? KxLoggerLite::Error : KxLoggerLite::Info,
             {QStringLiteral("onQueryUserInfoDone:"), QStringLiteral("is_time_out:"),
              flag(httpAccess->isTimeout()), QStringLiteral("err_code:"),
              QString::number(httpAccess->errorCode()), QStringLiteral("http_status:"),
              QString::number(httpAccess->httpStatusCode()), QStringLiteral("result_length:"), bodyLength});

    const bool usable = parseUserInfo(httpAccess);
    if (usable) {
        if (fabro::KAnsycTaskData *ok = attachedStep(httpAccess, kOkSlot))
            ok->run();
    } else {
        // The stamp is tested in startQuery only, so it holds off later queries and not the second
        // address of this one.
        if (m_result.resultMap().value(QStringLiteral("http_statu")).toInt() == 429)
            m_backoffStamp = fabro::currentMSecsSinceEpoch();
        logParts(KxLoggerLite::Error,
                 {QStringLiteral("onQueryUserInfoDone:"), QStringLiteral("is_time_out:"),
                  flag(httpAccess->isTimeout()), QStringLiteral("err_code:"),
                  QString::number(httpAccess->errorCode()), QStringLiteral("http_status_code"),
                  QString::number(httpAccess->httpStatusCode()), QStringLiteral("http_reason_desc"),
                  httpAccess->reasonPhrase(), QStringLiteral("allinfo_state:"),
                  QString::number(m_result.state()), QStringLiteral("request_id:"), m_result.requestId(),
                  QStringLiteral("result_length:"), bodyLength});
        if (fabro::KAnsycTaskData *fail = attachedStep(httpAccess, kFailSlot))
            fail->run();
    }

    KFabroCommonHelper::instance()->reportApiVisit(httpAccess, m_config.moduleName, m_config.moduleVersion,
                                                   httpAccess->property("url_idx").toInt(), failReason(),
                                                   QString());
    releaseStep(httpAccess, kOkSlot);
    releaseStep(httpAccess, kFailSlot);
    // The access is still emitting its done signal here, so it must not be deleted directly.
    httpAccess->deleteLater();
}

// Fills m_result from the reply and returns false if decryption fails or the state is StateError.
// The no-login and no-hardware-net states count as usable, so they do not send the query on to the
// second address.
bool KUserInfoHelper::parseUserInfo(KFabroCommonHttpAccess *httpAccess)
{
    if (!httpAccess) {
        logParts(KxLoggerLite::Error, {QStringLiteral("parseUserInfo:httpAccess nullptr error!!!")});
        return false;
    }
    const QByteArray &body = httpAccess->rawResult();
    const QString bodyLength = QString::number(body.size());
    // Exceptions are stopped here because Qt does not support them leaving a slot, and this runs
    // inside one.
    try {
        QByteArray text = body;
        if (auto *encryptor = qobject_cast<KHttpAccessEncryptApiContent *>(httpAccess->attachedObject())) {
            const QByteArray *decrypted = encryptor->decryptReply(body);
            if (!decrypted) {
                logParts(KxLoggerLite::Error,
                         {QStringLiteral("parseUserInfo: Parse encrypt content error!!!"),
                          QStringLiteral("content_length:"), bodyLength});
                // Recorded for a 200 reply only; with another status the body need not be an
                // encrypted record at all.
                if (httpAccess->httpStatusCode() == 200)
                    m_result.setValue(QStringLiteral("decrypt_error"), true);
                return false;
            }
            logParts(KxLoggerLite::Info, {QStringLiteral("parseUserInfo: Parse encrypt content ok!!!"),
                                          QStringLiteral("content_length:"), bodyLength});
            text = *decrypted;
        }
        // Written before the body is parsed, so the record tells how the transfer ended even when
        // the text is no JSON.
        m_result.setValue(QStringLiteral("network_timeout"), httpAccess->isTimeout());
        m_result.setValue(QStringLiteral("network_error"), httpAccess->errorCode());
        m_result.setValue(QStringLiteral("http_statu"), httpAccess->httpStatusCode());

        QJsonParseError error{};
        const QJsonDocument document = JsonHelper::parseDocument(text, &error);
        if (error.error != QJsonParseError::NoError) {
            logParts(KxLoggerLite::Error, {QStringLiteral("parseUserInfo:std::json error!!!"),
                                           QStringLiteral("QJsonParseError:"), QString::number(error.error),
                                           QStringLiteral("content_length:"), QString::number(text.size())});
        } else {
            m_result.setValue(QStringLiteral("all_info"), document.object().toVariantMap());
        }
    } catch (const std::exception &exception) {
        logParts(KxLoggerLite::Error,
                 {QStringLiteral("parseUserInfo:std::exception error!!!"), QStringLiteral("err:"),
                  QString::fromLocal8Bit(exception.what()), QStringLiteral("content_length:"), bodyLength});
    } catch (...) {
        logParts(KxLoggerLite::Error, {QStringLiteral("KUserInfoHelper::parseUserInfo:unknown error!!!"),
                                       QStringLiteral("content_length:"), bodyLength});
    }
    return m_result.state() != KUserInfoQueryResult::StateError;
}

// The tests run in order and the first match wins: {"result":"ok","data":{}} is StateOk, as data
// only has to be present. The same reply without data falls through to msg and, with no msg
// either, ends as StateError.
int KUserInfoHelper::HandleAllInfoState(const QVariantMap &allInfo)
{
    try {
        if (allInfo.contains(QStringLiteral("result")) &&
            allInfo.value(QStringLiteral("result")).toString() == QLatin1String("ok") &&
            allInfo.contains(QStringLiteral("data")))
            return KUserInfoQueryResult::StateOk;
        const auto msg = allInfo.constFind(QStringLiteral("msg"));
        if (msg != allInfo.cend() && msg.value().toString() == QLatin1String("no_login"))
            return KUserInfoQueryResult::StateNoLogin;
        if (msg != allInfo.cend() && msg.value().toString() == QLatin1String("no_hardwar_net"))
            return KUserInfoQueryResult::StateNoHardwareNet;
        return KUserInfoQueryResult::StateError;
    } catch (const std::exception &exception) {
        logParts(KxLoggerLite::Error,
                 {QStringLiteral("HandleAllInfoState:std::exception error!!!"), QStringLiteral("err:"),
                  QString::fromLocal8Bit(exception.what()), QStringLiteral("resp_length:"),
                  QString::number(JsonHelper::variantMapSerialize(allInfo).size())});
    } catch (...) {
        logParts(KxLoggerLite::Error,
                 {QStringLiteral("HandleAllInfoState:unknown error!!!"), QStringLiteral("resp_length:"),
                  QString::number(JsonHelper::variantMapSerialize(allInfo).size())});
    }
    return KUserInfoQueryResult::StateError;
}

// A login needs no forced update: the logout branch leaves user_logined false, and getQueryResult
// drops the record when that differs from the current state. A logout sends no request; listeners
// get the reset record at once.
void KUserInfoHelper::onUserInfoChanged()
{
    const bool logined = KFabroLoginManager::isLogined();
    logParts(KxLoggerLite::Error,
             {QStringLiteral("onUserInfoChanged:"), QStringLiteral("isLogined:"), flag(logined)});
    if (logined) {
        refreshQuery(false);
        return;
    }
    m_result.reset();
    m_result.setValue(QStringLiteral("user_logined"), false);
    emit broadcastUserInfo(m_result.allInfo());
}

// The manager is deleted early although it is a child of the service. The null pointer stops
// retries that are still waiting, and terminated makes instance() return null from now on, while
// the service object itself is kept.
void KUserInfoHelper::onTerm()
{
    delete m_manager;
    m_manager = nullptr;
    serviceState().terminated = true;
}

} // namespace FabroTr
