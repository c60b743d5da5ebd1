#include "kfabrolog.h"

#include <cstring>

#include "kselfmodule.h"

#include <kaesencrypt.h>
#include <krt/krt.h>
#include <ksettings.h>
#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

// Constant-initialised, so that they outlast every other static of the module.
std::mutex g_logMutex;
KFabroLog *g_log = nullptr;

std::mutex &logMutex()
{
    return g_logMutex;
}

// The key as read or made for the current log; empty until then.
std::mutex &keyMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Plain bytes, constant-initialised and never destroyed: the module's unload
// clears the key after the statics made at run time have gone (the threads'
// clean-up is made at load, so it goes last), and a QByteArray destroyed by
// then would be cleared after its end. A key longer than this is read from
// the settings every time.
struct CachedKey
{
    char bytes[64];
    int length;
};

CachedKey &cachedKey()
{
    static CachedKey key{};
    return key;
}

const qint64 kRotateSize = 0x100000;
const int kLogKeyLength = 32;

QString levelWord(int level)
{
    switch (level) {
    case KFabroLog::Info:
        return QStringLiteral("info");
    case KFabroLog::Error:
        return QStringLiteral("error");
    case KFabroLog::Warning:
        return QStringLiteral("warning");
    default:
        return QString();
    }
}

} // namespace

KFabroLog::KFabroLog()
    : m_logFilePath(computeLogFilePath()), m_moduleFileName(QFileInfo(fabro::selfModulePath()).fileName())
{}

KFabroLog *KFabroLog::instance()
{
    std::lock_guard<std::mutex> lock(logMutex());
    // Not destroyed with the statics: lines may still be logged while other
    // statics go away. Only the module's unload takes it away.
    if (!g_log)
        g_log = new KFabroLog;
    return g_log;
}

void KFabroLog::releaseInstance()
{
    KFabroLog *log = nullptr;
    {
        std::lock_guard<std::mutex> lock(logMutex());
        std::swap(log, g_log);
    }
    delete log;
    // The next log reads its key from the settings again.
    std::lock_guard<std::mutex> lock(keyMutex());
    cachedKey().length = 0;
}

const char *KFabroLog::logKeySetting()
{
    return "FabroLogKey";
}

QByteArray KFabroLog::logKey()
{
    // Read under the settings' own locking; the first caller stores a fresh key.
    std::lock_guard<std::mutex> lock(keyMutex());
    CachedKey &cached = cachedKey();
    if (cached.length > 0)
        return QByteArray(cached.bytes, cached.length);
    const auto keep = [&cached](const QByteArray &key) {
        if (key.size() <= int(sizeof cached.bytes)) {
            std::memcpy(cached.bytes, key.constData(), std::size_t(key.size()));
            cached.length = key.size();
        }
        return key;
    };
    KCommonSettings settings(QSettings::UserScope);
    QByteArray key = settings.value(QLatin1String(logKeySetting())).toString().toUtf8();
    // A key that is set is the installation's: the tools that read the log use
    // it, so it is never replaced (an AES-128 or AES-192 key as well as AES-256).
    if (!key.isEmpty())
        return keep(key);
    if (!KAesEncrypt::generateAesKey(key, kLogKeyLength))
        return QByteArray();
    settings.setValue(QLatin1String(logKeySetting()), QString::fromUtf8(key));
    settings.sync();
    return keep(key);
}

QString KFabroLog::computeLogFilePath()
{
    WCHAR buffer[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, buffer);
    QString folder = length > 0 && length < MAX_PATH ? QString::fromUtf16(buffer, static_cast<int>(length))
                                                     : QDir::tempPath() + QLatin1Char('/');
    folder += QStringLiteral("kfabrolog");
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    return QStringLiteral("%1/kfabro%2.log").arg(folder, krt::appName());
}

void KFabroLog::log(const QString &text, int level)
{
    if (level == Info) {
        KCommonSettings settings(QSettings::UserScope);
        if (!settings.value(QStringLiteral("FabroLogSwitch"), false).toBool())
            return;
    }
    std::lock_guard<std::mutex> lock(logMutex());
    writeLine(text, level);
}

void KFabroLog::writeLine(const QString &text, int level)
{
    QFile file(m_logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (file.size() > kRotateSize) {
        file.close();
        const QString backup = m_logFilePath + QStringLiteral(".bak");
        QFile::remove(backup);
        // A failed rename drops the line; the next line tries again.
        if (QFile::rename(m_logFilePath, backup))
            writeLine(text, level);
        return;
    }
    if (file.size() == 0)
        file.write("\xEF\xBB\xBF", 3);

    QString line = QStringLiteral("%1 %2 %3 %4")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                            m_moduleFileName, levelWord(level), text);
    KCommonSettings settings(QSettings::UserScope);
    if (settings.value(QStringLiteral("FabroLogEnc"), true).toBool()) {
        QString encrypted;
        KAesEncrypt::aesEncryptCBCMode(logKey(), QByteArray(16, '\0'), line.toUtf8(), encrypted);
        line = encrypted;
    }
    line += QStringLiteral("\r\n");
    file.write(line.toUtf8());
}
