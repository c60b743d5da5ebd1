// One HTTP request to the resource service (or any URL) as an options map
// describes it, with retries, ending in exactly one onSuccess (the body) or
// onError per request() cycle; after every attempt the API-visit report goes out.
//
// Options (read at every attempt): "url" (up to its first NUL), "cookie" (a map
// of name to text), "defaultCookie" (take the signed-in account's cookies when
// "cookie" is empty; only for the service's own hosts, see isServiceHost),
// "bEncode" (true: the URL text is parsed leniently; false: it is taken as
// already encoded), "header" (a map of raw headers, after the fixed
// "X-Requested-With: XMLHttpRequest", which it may replace), "data" and
// "bRawData" (the body of post and put: the text as UTF-8, or a map sent
// form-encoded), "type" ("json" by default: the answer's
// "zolq-fabro-request-id" goes into the report), "timeout" (per attempt, ms;
// 10000 when absent or not a number), "callback".
// Methods: 1 get, 2 post, 3 put, 4 delete; any other value and an empty options
// map send and emit nothing.
//
// Refused without being sent, with one onError ("net error") and no report:
// an address that is not http or https (ProtocolUnknownError), and a "header"
// or "cookie" entry whose name or value holds CR, LF or NUL
// (ProtocolInvalidOperationError), since pages and service answers fill those
// maps. The requester asks for "gzip, deflate" unless a header names its own
// "Accept-Encoding"; either way the body is inflated once, under the access's
// bound (KFabroCommonHttpAccess).
//
// Redirects are not followed: an answer with a 3xx status is a failed attempt,
// and the last one ends with onError ("net error", UnknownContentError, the
// status in extraCode, its body).
//
// Guarantees: a cycle makes at most maxRetry + 1 attempts, one after the other;
// its signal is emitted from the event loop, never inside request(), as the
// last thing the requester does, so a receiver may delete it. Deleting the
// requester aborts the attempt that runs. TLS certificates are verified.
// Thread-safety: one thread (the UI thread).
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QVector>

class KFabroCommonHttpAccess;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

struct KFabroRequestErrorInfo
{
    QString errorText; // "net error" or "time out", translated
    int errorCode = 0; // QNetworkReply::NetworkError; 4 after a time-out
    int extraCode = 0; // the HTTP status of a redirect that was not followed, else 0
    QString url;
    QString errorDetail; // the access's error text; "time out" after a time-out
    QByteArray body;
};
Q_DECLARE_METATYPE(KFabroRequestErrorInfo)

class KFabroRequester : public QObject
{
    Q_OBJECT
public:
    KFabroRequester(QObject *parent, const QVariantMap &options, const QString &plgName,
                    const QString &plgVersion, int method, int maxRetry);
    ~KFabroRequester() override;

    // Starts a new cycle with its first attempt.
    void request();

    // The map as an application/x-www-form-urlencoded body: in key order,
    // names and values percent-encoded, so "&" and "=" in a value arrive intact.
    static QByteArray encodeFormData(const QVariantMap &map);
    // Removes the cookies of that name from the list, then appends one with the
    // value unless it is empty.
    static void replaceCookie(const QString &name, const QString &value, QList<QNetworkCookie> &list);

    int tryCount() const { return m_tryCount; }

signals:
    void onSuccess(QByteArray);
    void onError(KFabroRequestErrorInfo);

private slots:
    void onHttpAccessDone(KFabroCommonHttpAccess *httpAccess);

private:
    void sendRequest();
    // False, with the error record to end the cycle with, for a request that
    // must not be sent.
    bool buildRequest(QNetworkRequest &request, KFabroRequestErrorInfo &refusal);
    void refuseLater(const KFabroRequestErrorInfo &info);
    void createHttpAccess(QNetworkReply *reply, const QVariantMap &options, const QString &method);
    void handleHttpAccessResult(KFabroCommonHttpAccess *httpAccess);

    QString m_plgName;
    QString m_plgVersion;
    QNetworkAccessManager *m_network;
    int m_method;
    QVariantMap m_options;
    int m_maxRetry;
    int m_tryCount = 0;
    bool m_failedFinal = false;
    quint64 m_cycle = 0; // counts request() calls, so that a refusal of an earlier cycle is dropped
    QVector<KFabroCommonHttpAccess *> m_accesses;
};
