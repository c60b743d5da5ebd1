#include "kfabrocommonhttpaccess.h"

#include <ksettings.h>

#include <zlib.h>

#include <QDateTime>

#include <new>

namespace {

const qint64 kDefaultMaxInflatedSize = 64 * 1024 * 1024;
const qint64 kLargestInflatedSize = 1024 * 1024 * 1024;
const int kChunkSize = 40960;

// The content codings Qt inflates by itself when it asked for them.
bool isInflatableCoding(const QByteArray &coding)
{
    return coding == "deflate" || coding == "gzip";
}

QString tooLargeText(qint64 maxBytes, bool inflated)
{
    return inflated ? QStringLiteral("answer larger than %1 bytes when inflated").arg(maxBytes)
                    : QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
}

QByteArray contentCoding(const QNetworkReply *reply)
{
    return reply->rawHeader("Content-Encoding").trimmed().toLower();
}

// Inflates `in` on zlib's streaming interface. With `rawRetry`, a data error
// the first time restarts the stream behind a zlib header, for raw deflate.
// Output beyond `maxBytes` is refused before it is held.
InflateOutcome inflateStream(const QByteArray &in, int windowBits, bool rawRetry, qint64 maxBytes,
                             QByteArray &out)
{
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = static_cast<uInt>(in.size());
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return InflateOutcome::Refused;

    QByteArray collected;
    QByteArray chunk(kChunkSize, Qt::Uninitialized);
    bool headerRetried = !rawRetry;
    auto end = [&stream](InflateOutcome outcome) {
        inflateEnd(&stream);
        return outcome;
    };
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = kChunkSize;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const int produced = kChunkSize - static_cast<int>(stream.avail_out);
        if ((status == Z_OK || status == Z_STREAM_END) && collected.size() + qint64(produced) > maxBytes)
            return end(InflateOutcome::TooLarge);
        switch (status) {
        case Z_STREAM_END:
            collected.append(chunk.constData(), produced);
            out = collected;
            return end(InflateOutcome::Inflated);
        case Z_OK:
            collected.append(chunk.constData(), produced);
            continue;
        case Z_BUF_ERROR:
            // Input used up without an end mark: what came so far is the body.
            if (stream.avail_in == 0 && produced == 0) {
                out = collected;
                return end(InflateOutcome::Inflated);
            }
            return end(InflateOutcome::Refused);
        case Z_DATA_ERROR: {
            if (headerRetried)
                return end(InflateOutcome::Refused);
            headerRetried = true;
            // A raw deflate body: give the stream the zlib header it lacks, then the body again.
            static const unsigned char header[2] = {0x78, 0x01};
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef *>(header);
            stream.avail_in = sizeof(header);
            stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
            stream.avail_out = kChunkSize;
            if (inflate(&stream, Z_NO_FLUSH) != Z_OK)
                return end(InflateOutcome::Refused);
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
            stream.avail_in = static_cast<uInt>(in.size());
            continue;
        }
        default:
            return end(InflateOutcome::Refused);
        }
    }
}

} // namespace

KFabroCommonHttpAccess::KFabroCommonHttpAccess(QNetworkReply *reply, const QString &callback,
                                               const QString &type, int timeoutMs)
    : QObject(nullptr), m_reply(reply), m_callback(callback), m_type(type), m_timeout(timeoutMs),
      m_startTime(QDateTime::currentDateTime().toMSecsSinceEpoch()), m_maxBodySize(maxInflatedBodySize())
{
    // By that name, for queued and text-based connections to onError.
    static const int networkErrorType =
        qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    Q_UNUSED(networkErrorType);
    connect(&m_timer, &QTimer::timeout, this, &KFabroCommonHttpAccess::onTimeout);
    if (reply) {
        // Without an "Accept-Encoding" of the request's own, Qt asks for gzip
        // and deflate itself and inflates the body before it is read here.
        m_qtInflates = reply->request().rawHeader("Accept-Encoding").isEmpty();
        connect(reply, &QNetworkReply::finished, this, &KFabroCommonHttpAccess::onDone);
        connect(reply, &QNetworkReply::errorOccurred, this, &KFabroCommonHttpAccess::onError);
        connect(reply, &QNetworkReply::readyRead, this, &KFabroCommonHttpAccess::onReadyRead);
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

void KFabroCommonHttpAccess::acceptEncodings(QNetworkRequest &request)
{
    if (request.rawHeader("Accept-Encoding").isEmpty())
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
}

QString KFabroCommonHttpAccess::errorString() const
{
    if (!m_errorText.isEmpty())
        return m_errorText;
    return m_reply ? m_reply->errorString() : QString();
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
        disconnect(m_reply, &QNetworkReply::readyRead, this, &KFabroCommonHttpAccess::onReadyRead);
    }
}

void KFabroCommonHttpAccess::onDone()
{
    if (m_finished)
        return; // the outcome is recorded: nothing may change it
    disconnectAll();
    try {
        readBody();
    } catch (const std::bad_alloc &) {
        // An exception must not leave a slot: it would end the process.
        failWith(QStringLiteral("out of memory reading the answer"));
    }
    finish();
}

void KFabroCommonHttpAccess::readBody()
{
    if (!m_reply)
        return;
    m_result = m_reply->readAll();
    const QByteArray coding = contentCoding(m_reply);
    const bool inflatable = isInflatableCoding(coding);
    if (m_result.size() > m_maxBodySize) {
        failWith(tooLargeText(m_maxBodySize, inflatable && m_qtInflates));
        return;
    }
    // Inflated by Qt already (it keeps the header): once is all.
    if (!inflatable || m_qtInflates)
        return;
    QByteArray inflated;
    switch (inflateHttpBody(m_result, coding, m_maxBodySize, inflated)) {
    case InflateOutcome::Inflated:
        m_result = inflated;
        break;
    case InflateOutcome::TooLarge:
        failWith(tooLargeText(m_maxBodySize, true));
        break;
    case InflateOutcome::Refused:
        break; // kept as received
    }
}

void KFabroCommonHttpAccess::onReadyRead()
{
    // The reply keeps the whole body, inflated or not, without a bound of its
    // own: stop it as soon as what it holds is beyond ours.
    if (m_finished || !m_reply || m_reply->bytesAvailable() <= m_maxBodySize)
        return;
    disconnectAll();
    failWith(tooLargeText(m_maxBodySize, m_qtInflates && isInflatableCoding(contentCoding(m_reply))));
    finish();
}

void KFabroCommonHttpAccess::failWith(const QString &text)
{
    m_hasError = true;
    m_errorCode = static_cast<int>(QNetworkReply::UnknownContentError);
    m_errorText = text;
    m_result.clear();
    if (m_reply && m_reply->isRunning())
        m_reply->abort(); // its signals reach nothing: they are cut off
}

void KFabroCommonHttpAccess::onError(QNetworkReply::NetworkError code)
{
    if (m_finished)
        return; // the outcome is recorded: nothing may change it
    disconnectAll();
    m_hasError = true;
    m_errorCode = static_cast<int>(code);
    try {
        if (m_reply)
            m_result = m_reply->readAll();
    } catch (const std::bad_alloc &) {
        m_result.clear();
    }
    if (m_result.size() > m_maxBodySize)
        m_result.clear(); // an error's body is only a detail: beyond the bound it is dropped
    finish();
}

void KFabroCommonHttpAccess::onTimeout()
{
    if (m_finished)
        return; // the outcome is recorded: nothing may change it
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

qint64 maxInflatedBodySize()
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    bool ok = false;
    const qint64 size = settings.value(QStringLiteral("maxInflatedSize")).toLongLong(&ok);
    if (!ok || size <= 0)
        return kDefaultMaxInflatedSize;
    return qMin(size, kLargestInflatedSize);
}

InflateOutcome inflateHttpBody(const QByteArray &in, const QByteArray &coding, qint64 maxBytes, QByteArray &out)
{
    const QByteArray name = coding.trimmed().toLower();
    if (name == "deflate")
        return inflateStream(in, 15, true, maxBytes, out);
    if (name == "gzip")
        return inflateStream(in, 15 + 16, false, maxBytes, out);
    return InflateOutcome::Refused;
}

bool inflateZlibBody(const QByteArray &in, QByteArray &out)
{
    return inflateHttpBody(in, "deflate", maxInflatedBodySize(), out) == InflateOutcome::Inflated;
}
