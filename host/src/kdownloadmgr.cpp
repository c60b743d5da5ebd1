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
    delete m_partialFile; // closes it; the partial data stays on disk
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

    const QUrl url(m_params.url());
    QNetworkRequest request{url};
    for (const auto &header : m_params.headers())
        request.setRawHeader(header.first, header.second);
    if (!m_params.cookie().isEmpty())
        request.setRawHeader("Cookie", m_params.cookie().toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_params.cookie().isEmpty() ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                     : QNetworkRequest::SameOriginRedirectPolicy);

    if (!url.isValid() || url.scheme().isEmpty()) {
        failLater({static_cast<int>(QNetworkReply::ProtocolUnknownError), 0,
                   QStringLiteral("invalid address"), m_params.url()});
        return;
    }

    if (isUpload()) {
        if (!request.header(QNetworkRequest::ContentTypeHeader).isValid() &&
            !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArrayLiteral("application/octet-stream"));
        const QByteArray verb =
            m_params.operation() == 3 ? QByteArrayLiteral("POST") : QByteArrayLiteral("PUT");
        if (!m_params.uploadFilePath().isEmpty()) {
            auto *file = new QFile(m_params.uploadFilePath());
            if (!file->open(QIODevice::ReadOnly)) {
                delete file;
                failLater({0, 0, QStringLiteral("cannot read file"), m_params.url()});
                return;
            }
            m_reply = m_network->sendCustomRequest(request, verb, file);
            file->setParent(m_reply);
        } else {
            m_reply = m_network->sendCustomRequest(request, verb, m_params.uploadData());
        }
        connect(m_reply, &QNetworkReply::uploadProgress, this,
                [this](qint64 sent, qint64 total) { emit onProgress(m_id, total, sent); });
    } else {
        const QString savePath = m_params.savePath();
        if (!savePath.isEmpty()) {
            QDir().mkpath(QFileInfo(savePath).absolutePath());
            m_partialFile = new QFile(savePath + QLatin1String(kPartialSuffix));
            if (!m_partialFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                delete m_partialFile;
                m_partialFile = nullptr;
                failLater({0, 0, QStringLiteral("cannot write file"), m_params.url()});
                return;
            }
        }
        m_reply = m_network->get(request);
        connect(m_reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64 total) { emit onProgress(m_id, total, received); });
        connect(m_reply, &QNetworkReply::readyRead, this, &KDownloadTask::onReadyRead);
    }
    connect(m_reply, &QNetworkReply::finished, this, &KDownloadTask::finish);

    if (m_timeoutMs > 0) {
        if (!m_timeLimit) {
            m_timeLimit = new QTimer(this);
            m_timeLimit->setSingleShot(true);
            connect(m_timeLimit, &QTimer::timeout, this, &KDownloadTask::onTimeLimit);
        }
        m_timeLimit->start(m_timeoutMs);
    }
}

void KDownloadTask::onReadyRead()
{
    if (!m_reply)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (!m_partialFile) {
        m_data.append(chunk);
        return;
    }
    if (!m_writeFailed && m_partialFile->write(chunk) != chunk.size())
        m_writeFailed = true;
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
    if (!reply)
        return;
    onReadyRead();
    m_reply = nullptr;
    reply->deleteLater();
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
        fail({code, status, reply->errorString(), url});
        return;
    }
    if (!written) {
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
