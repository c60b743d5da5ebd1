// The signed-in user's information as the resource service knows it (its
// "all_info" answer), kept by one process-wide service on the UI thread.
//
// A caller asks with getQueryResult and a callback. The service answers from
// its cached record when that is usable (state 0 "ok" or 2 "nologin") and
// otherwise runs a query: a POST to the first configured URL and, when that
// attempt fails, to the second, each with its own time-out from the remote
// application configuration. While nobody is signed in an attempt checks the
// login state twice more, 500 ms apart, before it ends as "nologin". After an
// answer with HTTP status 429 no request is made for 30 seconds. Every
// completed query is broadcast, and a change of the login state queries again.
//
// Guarantees:
// - A callback runs at most once, on the UI thread, never inside the
//   getQueryResult call, with a copy of the record; one query runs at a time,
//   callers arriving meanwhile are served by a call of their own after it ends.
// - The account's cookies and session id are sent only to the service's own
//   hosts (isServiceHost); answers are never written to a log, only their
//   status, request id and length.
// Not guaranteed: nothing runs while the service is not configured, or in the
// modules that take user information from the service's core library.
// Thread-safety: the UI thread only; no locks.
#pragma once

#include "kuserinfoqueryresult.h"

#include <QObject>
#include <QPointer>

#include <functional>

class KFabroCommonHttpAccess;
class QNetworkAccessManager;

namespace fabro {
class KPromise;
}

namespace FabroTr {

class KUserInfoHelper : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const KUserInfoQueryResult &)>;
    using Step = std::function<void()>;

    // The process-wide service, made on first use; null while no
    // QCoreApplication exists and once the application has begun to quit.
    static KUserInfoHelper *instance();
    ~KUserInfoHelper() override;
    // Ends the process-wide service with all it remembers (its record, its
    // back-off, its configuration, the application's quit): a later instance()
    // makes a new one. Queries still running end unanswered. For a module that
    // starts again in the same process, and for tests, which run one after
    // another in one process.
    static void releaseInstance();
    // Configures the service once per process (later calls do nothing): the
    // client and module names (this module's name when empty), this module's
    // file version, and the one URL "<client API base>/user/v1/all_info_v6".
    static void configureClient(const QString &clientName, const QString &moduleName);
    // False in the modules "konlinecover" and "konlinefonts", which take user
    // information from the service's core library.
    static bool usesOwnQuery();
    // Whether this add-on queries user information with an address list of
    // its own (setConfig by the embedding add-on, not configureClient's
    // service address): its page widgets then do not follow the core
    // library's broadcaster.
    static bool isListedPlugin();

    // Replaces the configuration (configureClient's, or an embedding module's
    // or a test's own URL list) and counts as configured; a call of its own
    // makes isListedPlugin true.
    void setConfig(const KUserInfoConfig &config);
    const QString &clientName() const { return m_config.clientName; }
    const KUserInfoQueryResult &queryResult() const { return m_result; }

    void getQueryResult(Callback callback, bool forceUpdate);
    // A query whose outcome reaches only the listeners of broadcastUserInfo.
    void refreshQuery(bool forceUpdate);
    QString failReason() const { return m_result.failReason(); }

    // The state of an all-info map: 0 for {"result": "ok", "data": ...}, 2 for
    // "msg" "no_login", 3 for "msg" "no_hardwar_net", 1 otherwise.
    static int HandleAllInfoState(const QVariantMap &allInfo);
    // Reads one finished attempt into the cached record; true when the record's
    // state afterwards is not 1.
    bool parseUserInfo(KFabroCommonHttpAccess *httpAccess);

signals:
    // The all-info map after every completed query; an empty map at sign-out.
    void broadcastUserInfo(const QVariantMap &userInfo);

private slots:
    void onQueryUserInfoDone(KFabroCommonHttpAccess *httpAccess);
    void onUserInfoChanged();
    void onTerm();

private:
    using RequestOne = std::function<void(const QString &url, int idx, Step ok, Step fail)>;
    using RetryFunction = std::function<void(int retryCount, int curTick, int interval, Step ok, Step fail)>;

    KUserInfoHelper();

    void startQuery(bool refresh, Step resolve, Step reject);
    void multiQueryRequest(const QStringList &urls, RequestOne requestOne, Step resolve, Step reject);
    void requestUserInfo(bool force, const QString &url, int idx, int retryCount, int curTick, int interval,
                         Step ok, Step fail);
    void retryLater(QObject *properties, RetryFunction retry, Step ok, Step fail);
    int attemptTimeout(int idx) const;

    QNetworkAccessManager *m_manager;
    KUserInfoConfig m_config;
    KUserInfoQueryResult m_result;
    qint64 m_backoffStamp = 0;
};

} // namespace FabroTr
