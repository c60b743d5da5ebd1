#include <kdownloadmgr.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool KDownloadTask::attach(TASKID id, KDownloadMgr *mgr)
{
    KDownloadMgr *manager = mgr ? mgr : KDownloadMgr::defaultInstance();
    KDownloadParams params;
    if (!manager->taskParams(id, params))
        return false;
    m_id = id;
    m_params = params;
    return true;
}

void KDownloadTask::detach()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_id = 0;
}

void KDownloadTask::run()
{
    if (m_id == 0 || m_reply)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_data.clear();
    m_responseHeaders.clear();
    QNetworkRequest request{QUrl(m_params.url())};
    for (const auto &header : m_params.headers())
        request.setRawHeader(header.first, header.second);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 total) { emit onProgress(m_id, total, received); });
    connect(m_reply, &QNetworkReply::finished, this, &KDownloadTask::finish);
}

void KDownloadTask::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    const TASKID id = m_id;
    const KDownloadErrorInfo info{5, 0, QStringLiteral("canceled"), m_params.url()};
    // Never inside the caller's call: the owner may delete the task from the slot.
    QTimer::singleShot(0, this, [this, id, info] { emit onError(id, info); });
}

void KDownloadTask::finish()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    m_data = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        m_responseHeaders.append(pair);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const TASKID id = m_id;
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        const int code = reply->error() == QNetworkReply::NoError ? 0 : static_cast<int>(reply->error());
        emit onError(id, KDownloadErrorInfo{code, status, reply->errorString(), m_params.url()});
        return;
    }
    const QString savePath = m_params.savePath();
    if (!savePath.isEmpty()) {
        QDir().mkpath(QFileInfo(savePath).absolutePath());
        QSaveFile file(savePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_data) != m_data.size() || !file.commit()) {
            emit onError(id,
                         KDownloadErrorInfo{0, status, QStringLiteral("cannot write file"), m_params.url()});
            return;
        }
    }
    emit onSuccess(id, savePath);
}
