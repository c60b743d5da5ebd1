#include "kfabrocommonhttpaccess.h"

#include <zlib.h>

#include <QDateTime>

KFabroCommonHttpAccess::KFabroCommonHttpAccess(QNetworkReply *reply, const QString &callback,
                                               const QString &type, int timeoutMs)
    : QObject(nullptr), m_reply(reply), m_callback(callback), m_type(type), m_timeout(timeoutMs),
      m_startTime(QDateTime::currentDateTime().toMSecsSinceEpoch())
{
    connect(&m_timer, &QTimer::timeout, this, &KFabroCommonHttpAccess::onTimeout);
    if (reply) {
        connect(reply, &QNetworkReply::finished, this, &KFabroCommonHttpAccess::onDone);
        connect(reply, &QNetworkReply::errorOccurred, this, &KFabroCommonHttpAccess::onError);
    }
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
}

KFabroCommonHttpAccess::~KFabroCommonHttpAccess()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    if (m_attached)
        m_attached->deleteLater();
}

void KFabroCommonHttpAccess::start()
{
    m_timer.start();
}

int KFabroCommonHttpAccess::httpStatusCode() const
{
    if (!m_reply)
        return -1;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

QString KFabroCommonHttpAccess::reasonPhrase() const
{
    if (!m_reply)
        return QStringLiteral("reply null");
    return m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
}

void KFabroCommonHttpAccess::disconnectAll()
{
    m_timer.stop();
    disconnect(&m_timer, &QTimer::timeout, this, &KFabroCommonHttpAccess::onTimeout);
    if (m_reply) {
        disconnect(m_reply, &QNetworkReply::finished, this, &KFabroCommonHttpAccess::onDone);
        disconnect(m_reply, &QNetworkReply::errorOccurred, this, &KFabroCommonHttpAccess::onError);
    }
}

void KFabroCommonHttpAccess::onDone()
{
    disconnectAll();
    if (m_reply) {
        m_result = m_reply->readAll();
        const QString encoding = QString::fromUtf8(m_reply->rawHeader("content-encoding"));
        if (encoding.compare(QLatin1String("deflate"), Qt::CaseInsensitive) == 0) {
            QByteArray inflated;
            if (inflateZlibBody(m_result, inflated))
                m_result = inflated;
        }
    }
    finish();
}

void KFabroCommonHttpAccess::onError(QNetworkReply::NetworkError code)
{
    disconnectAll();
    m_hasError = true;
    m_errorCode = static_cast<int>(code);
    if (m_reply)
        m_result = m_reply->readAll();
    finish();
}

void KFabroCommonHttpAccess::onTimeout()
{
    disconnectAll();
    m_isTimeout = true;
    m_errorCode = static_cast<int>(QNetworkReply::TimeoutError);
    finish();
}

void KFabroCommonHttpAccess::finish()
{
    if (m_finished)
        return;
    m_duration = QDateTime::currentMSecsSinceEpoch() - m_startTime;
    if (m_reply)
        m_url = m_reply->url().toString();
    m_finished = true;
    emit done(this); // last: the receiver may delete the access
}

bool inflateZlibBody(const QByteArray &in, QByteArray &out)
{
    const int chunkSize = 40960;
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    if (inflateInit2(&stream, 15) != Z_OK)
        return false;

    QByteArray collected;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    bool headerRetried = false;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = chunkSize;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const int produced = chunkSize - static_cast<int>(stream.avail_out);
        switch (status) {
        case Z_STREAM_END:
            collected.append(chunk.constData(), produced);
            inflateEnd(&stream);
            out = collected;
            return true;
        case Z_OK:
            collected.append(chunk.constData(), produced);
            continue;
        case Z_BUF_ERROR:
            // Input used up without an end mark: what came so far is the body.
            if (stream.avail_in == 0 && produced == 0) {
                inflateEnd(&stream);
                out = collected;
                return true;
            }
            inflateEnd(&stream);
            return false;
        case Z_DATA_ERROR: {
            if (headerRetried) {
                inflateEnd(&stream);
                return false;
            }
            headerRetried = true;
            // A raw deflate body: give the stream the zlib header it lacks, then the body again.
            static const unsigned char header[2] = {0x78, 0x01};
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef *>(header);
            stream.avail_in = sizeof(header);
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = chunkSize;
            if (inflate(&stream, Z_NO_FLUSH) != Z_OK) {
                inflateEnd(&stream);
                return false;
            }
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
            stream.avail_in = static_cast<uInt>(in.size());
            continue;
        }
        default:
            inflateEnd(&stream);
            return false;
        }
    }
}
