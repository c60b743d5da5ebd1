#include <kdownloadmgr.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

struct TaskTable
{
    mutable QMutex mutex;
    TASKID nextId = 1;
    QHash<TASKID, KDownloadParams> tasks;
};

TaskTable &taskTable()
{
    static TaskTable table;
    return table;
}

void registerTypes()
{
    qRegisterMetaType<TASKID>("TASKID");
    qRegisterMetaType<KDownloadErrorInfo>("KDownloadErrorInfo");
    qRegisterMetaType<DownloadStatus>("DownloadStatus");
}

const char kPartialSuffix[] = ".kdtmp";
// As many as Qt follows by itself.
const int kMaxRedirects = 50;

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// CR, LF or NUL would end a header inside a name or value and start another.
bool isSafeHeaderText(const QByteArray &text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

bool hasSafeHeaders(const KDownloadParams &params)
{
    for (const auto &header : params.headers()) {
        if (!isSafeHeaderText(header.first) || !isSafeHeaderText(header.second))
            return false;
    }
    return isSafeHeaderText(params.cookie().toUtf8());
}

// Headers that speak for the user: they stay with the origin they were meant for.
bool isCredentialHeader(const QByteArray &name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0 ||
           name.compare("Cookie", Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const int defaultPort = a.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

// A redirect this task follows itself: its own body is no part of the result.
bool isRedirect(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

// An answer whose body is what was asked for: an error page is not.
bool carriesTheAnswer(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

} // namespace

KDownloadMgr::KDownloadMgr() : QObject(nullptr)
{
    registerTypes();
}

KDownloadMgr *KDownloadMgr::defaultInstance()
{
    static KDownloadMgr manager;
    return &manager;
}

TASKID KDownloadMgr::createTask(const KDownloadParams &params)
{
    TaskTable &table = taskTable();
    QMutexLocker lock(&table.mutex);
    const TASKID id = table.nextId++;
    table.tasks.insert(id, params);
    return id;
}

bool KDownloadMgr::taskParams(TASKID id, KDownloadParams &params) const
{
    TaskTable &table = taskTable();
    QMutexLocker lock(&table.mutex);
    auto it = table.tasks.constFind(id);
    if (it == table.tasks.cend())
        return false;
    params = *it;
    return true;
}

KDownloadTask::KDownloadTask(QObject *parent) : QObject(parent)
{
    registerTypes();
}

KDownloadTask::~KDownloadTask()
{
    dropTransfer();
}

bool KDownloadTask::attach(TASKID id, KDownloadMgr *mgr)
{
    KDownloadMgr *manager = mgr ? mgr : KDownloadMgr::defaultInstance();
    KDownloadParams params;
    if (!manager->taskParams(id, params))
        return false;
    dropTransfer();
    m_id = id;
    m_params = params;
    m_data.clear();
    m_responseHeaders.clear();
    m_status = DownloadStatusWaiting;
    return true;
}

void KDownloadTask::detach()
{
    dropTransfer();
    m_id = 0;
    m_status = DownloadStatusNone;
}

void KDownloadTask::setOption(int option, const QVariant &value)
{
    if (option == OptionTimeoutMs)
        m_timeoutMs = value.toInt();
}

bool KDownloadTask::isUpload() const
{
    return m_params.operation() == 3 || m_params.operation() == 4;
}

void KDownloadTask::dropTransfer()
{
    ++m_runSerial; // signals still queued for the dropped run go nowhere
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_timeLimit)
        m_timeLimit->stop();
    discardPartialFile();
}

void KDownloadTask::discardPartialFile()
{
    if (!m_partialFile)
        return;
    m_partialFile->close();
    m_partialFile->remove(); // no resume here: a partial file of an ended run is of no use
    delete m_partialFile;
    m_partialFile = nullptr;
}

void KDownloadTask::setStatus(DownloadStatus status)
{
    if (status == m_status)
        return;
    const DownloadStatus old = m_status;
    m_status = status;
    emit onStatus(m_id, old, status);
}

void KDownloadTask::run()
{
    if (m_id == 0 || m_reply || m_status == DownloadStatusRunning)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_data.clear();
    m_responseHeaders.clear();
    m_writeFailed = false;
    const quint64 serial = ++m_runSerial;
    const DownloadStatus old = m_status;
    m_status = DownloadStatusRunning;
    QTimer::singleShot(0, this, [this, serial, old] {
        if (serial == m_runSerial)
            emit onStatus(m_id, old, DownloadStatusRunning);
    });

    // The network library would also read files and resources: only the web is asked.
    const QUrl url(m_params.url());
    if (!isWebUrl(url)) {
        failLater({static_cast<int>(QNetworkReply::ProtocolUnknownError), 0,
                   QStringLiteral("invalid address"), m_params.url()});
        return;
    }
    if (!hasSafeHeaders(m_params)) {
        failLater({static_cast<int>(QNetworkReply::ProtocolInvalidOperationError), 0,
                   QStringLiteral("header holds a line break"), m_params.url()});
        return;
    }
    if (!isUpload() && !m_params.savePath().isEmpty()) {
        const QString savePath = m_params.savePath();
        QDir().mkpath(QFileInfo(savePath).absolutePath());
        m_partialFile = new QFile(savePath + QLatin1String(kPartialSuffix));
        if (!m_partialFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            delete m_partialFile;
            m_partialFile = nullptr;
            failLater({0, 0, QStringLiteral("cannot write file"), m_params.url()});
            return;
        }
    }
    m_verb = isUpload() ? (m_params.operation() == 3 ? QByteArrayLiteral("POST") : QByteArrayLiteral("PUT"))
                        : QByteArrayLiteral("GET");
    m_sendsBody = isUpload();
    m_withCredentials = true;
    m_redirects = 0;
    KDownloadErrorInfo refusal;
    if (!send(url, refusal)) {
        failLater(refusal);
        return;
    }

    if (m_timeoutMs > 0) {
        if (!m_timeLimit) {
            m_timeLimit = new QTimer(this);
            m_timeLimit->setSingleShot(true);
            connect(m_timeLimit, &QTimer::timeout, this, &KDownloadTask::onTimeLimit);
        }
        m_timeLimit->start(m_timeoutMs);
    }
}

bool KDownloadTask::send(const QUrl &url, KDownloadErrorInfo &refusal)
{
    m_currentUrl = url;
    QNetworkRequest request{url};
    for (const auto &header : m_params.headers()) {
        if (m_withCredentials || !isCredentialHeader(header.first))
            request.setRawHeader(header.first, header.second);
    }
    if (m_withCredentials && !m_params.cookie().isEmpty())
        request.setRawHeader("Cookie", m_params.cookie().toUtf8());
    // Redirects are followed here, so that credentials and bodies stay with
    // their origin (Qt's own following keeps both).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    if (!m_sendsBody) {
        m_reply = m_verb == "GET" ? m_network->get(request) : m_network->sendCustomRequest(request, m_verb);
    } else {
        if (!request.header(QNetworkRequest::ContentTypeHeader).isValid() &&
            !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/octet-stream"));
        if (!m_params.uploadFilePath().isEmpty()) {
            auto *file = new QFile(m_params.uploadFilePath());
            if (!file->open(QIODevice::ReadOnly)) {
                delete file;
                refusal = {0, 0, QStringLiteral("cannot read file"), m_params.url()};
                return false;
            }
            m_reply = m_network->sendCustomRequest(request, m_verb, file);
            file->setParent(m_reply);
        } else {
            m_reply = m_network->sendCustomRequest(request, m_verb, m_params.uploadData());
        }
        connect(m_reply, &QNetworkReply::uploadProgress, this,
                [this](qint64 sent, qint64 total) { emit onProgress(m_id, total, sent); });
    }
    if (!isUpload()) {
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // The body of a redirect or of an error is no progress of the transfer asked for.
            if (m_reply && carriesTheAnswer(m_reply))
                emit onProgress(m_id, total, received);
        });
    }
    // An upload's answer too: it is kept in memory, under the bound.
    connect(m_reply, &QNetworkReply::readyRead, this, &KDownloadTask::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &KDownloadTask::finish);
    return true;
}

bool KDownloadTask::followRedirect(QNetworkReply *reply, KDownloadErrorInfo &refusal)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target =
        m_currentUrl.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    refusal = {static_cast<int>(QNetworkReply::InsecureRedirectError), status, QString(), m_params.url()};
    if (++m_redirects > kMaxRedirects) {
        refusal.errorCode = static_cast<int>(QNetworkReply::TooManyRedirectsError);
        refusal.errorMsg = QStringLiteral("too many redirects");
        return false;
    }
    const bool downgrade = m_currentUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (!isWebUrl(target) || downgrade) {
        refusal.errorMsg = QStringLiteral("redirect refused");
        return false;
    }
    // 307 and 308 repeat the request as it was; the others continue with a GET.
    const bool repeat = status == 307 || status == 308;
    if (!sameOrigin(m_currentUrl, target)) {
        m_withCredentials = false;
        if (repeat && m_sendsBody) {
            refusal.errorMsg = QStringLiteral("redirect would send the body to another origin");
            return false;
        }
    }
    if (!repeat) {
        if (m_verb != "HEAD")
            m_verb = QByteArrayLiteral("GET");
        m_sendsBody = false;
    }
    return send(target, refusal);
}

void KDownloadTask::onReadyRead()
{
    takeReceived();
}

bool KDownloadTask::takeReceived()
{
    if (!m_reply)
        return true;
    const QByteArray chunk = m_reply->readAll();
    if (isRedirect(m_reply))
        return true; // the body of a redirect is not the answer
    if (!m_partialFile) {
        const qint64 bound = m_params.maxDataSize();
        if (bound > 0 && qint64(m_data.size()) + chunk.size() > bound) {
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            dropTransfer();
            m_data.clear();
            fail({static_cast<int>(QNetworkReply::UnknownContentError), status,
                  QStringLiteral("answer larger than %1 bytes").arg(bound), m_params.url()});
            return false;
        }
        m_data.append(chunk);
        return true;
    }
    if (!m_writeFailed && m_partialFile->write(chunk) != chunk.size())
        m_writeFailed = true;
    return true;
}

void KDownloadTask::cancel()
{
    if (m_status != DownloadStatusRunning)
        return;
    dropTransfer();
    failLater({5, 0, QStringLiteral("canceled"), m_params.url()});
}

void KDownloadTask::onTimeLimit()
{
    if (!m_reply)
        return;
    dropTransfer();
    fail({static_cast<int>(QNetworkReply::TimeoutError), 0, QStringLiteral("timeout"), m_params.url()});
}

void KDownloadTask::failLater(const KDownloadErrorInfo &info)
{
    const quint64 serial = m_runSerial;
    // Never inside the caller's call: the owner may delete the task from the slot.
    QTimer::singleShot(0, this, [this, serial, info] {
        if (serial == m_runSerial)
            fail(info);
    });
}

void KDownloadTask::fail(const KDownloadErrorInfo &info)
{
    const bool cancelled = info.errorCode == 5 && info.errorMsg == QLatin1String("canceled");
    QPointer<KDownloadTask> self(this);
    setStatus(cancelled ? DownloadStatusCanceled : DownloadStatusFailed);
    if (self)
        emit onError(m_id, info);
}

void KDownloadTask::finish()
{
    QNetworkReply *reply = m_reply;
    if (!reply || !takeReceived())
        return;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError && isRedirect(reply)) {
        KDownloadErrorInfo refusal;
        if (!followRedirect(reply, refusal)) {
            dropTransfer();
            fail(refusal);
        }
        return;
    }
    if (m_timeLimit)
        m_timeLimit->stop();
    for (const auto &pair : reply->rawHeaderPairs())
        m_responseHeaders.append(pair);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString url = m_params.url();

    QString partialPath;
    bool written = true;
    if (m_partialFile) {
        partialPath = m_partialFile->fileName();
        written = !m_writeFailed && m_partialFile->flush();
        m_partialFile->close();
        delete m_partialFile;
        m_partialFile = nullptr;
    }

    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        const int code = reply->error() == QNetworkReply::NoError ? 0 : static_cast<int>(reply->error());
        QFile::remove(partialPath);
        fail({code, status, reply->errorString(), url});
        return;
    }
    if (!written) {
        QFile::remove(partialPath);
        fail({0, status, QStringLiteral("cannot write file"), url});
        return;
    }
    QString result;
    if (isUpload()) {
        result = QString::fromUtf8(m_data);
    } else {
        result = m_params.savePath();
        if (!partialPath.isEmpty()) {
            if (QFileInfo::exists(result))
                QFile::remove(result);
            if (!QFile::rename(partialPath, result)) {
                QFile::remove(partialPath);
                fail({0, status, QStringLiteral("cannot rename file"), url});
                return;
            }
        }
    }
    QPointer<KDownloadTask> self(this);
    setStatus(DownloadStatusSucceeded);
    if (self)
        emit onSuccess(m_id, result);
}
