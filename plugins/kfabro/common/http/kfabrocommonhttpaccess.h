// Watches one QNetworkReply until it has ended in exactly one of three ways:
// the reply finished, the reply reported a network error, or the access's own
// time-out expired; records the outcome and emits done(this) once.
//
// Guarantees:
// - done is emitted at most once, on the thread of the access (the thread of
//   its reply and its creator), from that thread's event loop: whichever of the
//   reply's finished(), its errorOccurred() and the timer comes first wins and
//   cuts the other two off, so signals the reply emits later (Qt emits
//   finished() after an error) reach nothing.
// - After a time-out the reply keeps running (its late finish is ignored) until
//   the access is destroyed, which aborts a reply still running and hands it to
//   deleteLater, together with the attached object.
// - TLS certificates are verified: the access never tells its reply to ignore
//   TLS errors; a failed verification ends it through the error path.
// - A body whose "content-encoding" is "deflate" (with or without its zlib
//   header) or "gzip", in any letter case, is inflated exactly once: by the
//   access when the request named its own "Accept-Encoding" (see
//   acceptEncodings), else by Qt, which then asked for those codings itself
//   and hands the body over inflated under the same header. A body that cannot
//   be inflated is kept as received.
// - Every body is bounded (maxInflatedBodySize), as received and once
//   inflated: above the bound the access ends with an error
//   (UnknownContentError, errorString() saying so) and an empty body, and the
//   reply is aborted as soon as it holds more. No exception leaves a slot:
//   memory running out while the body is read ends the access the same way.
// Not guaranteed: without start() there is no time-out, and an access whose
// reply never ends never emits done.
// Ownership: the creator owns the access and disposes of it (deleteLater after
// handling done). The access has no parent.
// Thread-safety: none; one thread.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class KFabroCommonHttpAccess : public QObject
{
    Q_OBJECT
public:
    // The time limit for callers that name none of their own.
    static constexpr int kDefaultTimeoutMs = 10000;

    KFabroCommonHttpAccess(QNetworkReply *reply, const QString &callback, const QString &type, int timeoutMs);
    ~KFabroCommonHttpAccess() override;

    // Starts the time-out timer; call after connecting done.
    void start();

    // Asks for "gzip, deflate" unless the request names an "Accept-Encoding"
    // of its own, so that the answer reaches the access still encoded and is
    // inflated under its bound (Qt's own inflation has none). Creators call it
    // before they send the request.
    static void acceptEncodings(QNetworkRequest &request);

    const QByteArray &rawResult() const { return m_result; }
    bool hasError() const { return m_hasError; }
    bool isTimeout() const { return m_isTimeout; }
    bool isFinished() const { return m_finished; }
    const QString &callback() const { return m_callback; }
    const QString &type() const { return m_type; }
    int timeout() const { return m_timeout; }
    // The reply's network error code; 4 (QNetworkReply::TimeoutError) after a time-out; 0 otherwise.
    int errorCode() const { return m_errorCode; }
    // "get" at construction; the creator sets the method it used.
    const QString &method() const { return m_method; }
    void setMethod(const QString &method) { m_method = method; }
    qint64 startTime() const { return m_startTime; }
    qint64 duration() const { return m_duration; }
    // The reply's URL as text, recorded at the end while the reply still existed.
    const QString &url() const { return m_url; }
    // The watched reply; null once it is gone.
    QNetworkReply *reply() const { return m_reply.data(); }

    // What went wrong: the access's own text for the failures it finds itself
    // (a body too large), else the reply's error text; empty without reply.
    QString errorString() const;

    // The reply's HTTP status; -1 without reply or status.
    int httpStatusCode() const;
    // The reply's HTTP reason phrase; "reply null" without reply.
    QString reasonPhrase() const;

    // A companion object that lives and dies with the access.
    void setAttachedObject(QObject *object) { m_attached = object; }
    QObject *attachedObject() const { return m_attached.data(); }

signals:
    void done(KFabroCommonHttpAccess *self);

private slots:
    void onDone();
    void onError(QNetworkReply::NetworkError);
    void onTimeout();

private:
    void onReadyRead();
    void disconnectAll();
    void readBody();
    // Records a failure the access found itself (no signal yet).
    void failWith(const QString &text);
    void finish();

    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    QString m_callback;
    QByteArray m_result;
    QString m_type;
    int m_timeout;
    bool m_isTimeout = false;
    bool m_hasError = false;
    bool m_finished = false;
    int m_errorCode = 0;
    QString m_method = QStringLiteral("get");
    qint64 m_startTime;
    qint64 m_duration = 0;
    QString m_url;
    QPointer<QObject> m_attached;
    QString m_errorText;
    qint64 m_maxBodySize;
    bool m_qtInflates = false;
};

// The bound of a body held in memory, plain or inflated, in bytes: the plug-in setting
// "kfabrocommon"/"maxInflatedSize", 64 MiB (67108864) when it is missing, not
// a number or not above 0; at most 1 GiB, as a QByteArray must hold it.
qint64 maxInflatedBodySize();

enum class InflateOutcome
{
    Inflated,
    Refused, // not that coding: `out` unchanged
    TooLarge // more than maxBytes: `out` unchanged
};

// Inflates a body of the content coding "deflate" (zlib-wrapped, or, retried
// with a zlib header put in front, raw) or "gzip"; any other coding is refused.
// Never more than maxBytes of output are held.
InflateOutcome inflateHttpBody(const QByteArray &in, const QByteArray &coding, qint64 maxBytes, QByteArray &out);

// The deflate form of inflateHttpBody under maxInflatedBodySize: false, with
// `out` unchanged, when the body cannot be inflated or is too large.
bool inflateZlibBody(const QByteArray &in, QByteArray &out);
