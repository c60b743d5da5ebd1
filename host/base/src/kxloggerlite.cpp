/*
 * Keeps log messages twice: in a capped in-memory list and as lines appended to a text file. Both
 * public writers pass through writeMsg, and the control functions read or empty only the list, so
 * clearing it leaves the file as it was. One mutex guards the shared state.
 */
#include <khost/control/base.h>
#include <khost/khostprofile.h>
#include <kxloggerlite.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

namespace {

const int kKeptMessages = 2000;

struct LoggerState
{
    QMutex mutex;
    QList<khost::control::LoggedMessage> messages;
};

LoggerState &loggerState()
{
    static auto *state = new LoggerState; // components may log until the very end
    return *state;
}

} // namespace

void KxLoggerLite::writeInfo(const QString &tag, const QString &text)
{
    writeMsg(Info, tag, text);
}

void KxLoggerLite::writeError(const QString &tag, const QString &text)
{
    writeMsg(Error, tag, text);
}

void KxLoggerLite::writeMsg(Level level, const QString &tag, const QString &text)
{
    LoggerState &state = loggerState();
    // Held to the end of the function, so file lines come in the same order as list entries.
    QMutexLocker lock(&state.mutex);
    state.messages.append({level, tag, text});
    // With 2000 messages held, the next one drops the oldest.
    while (state.messages.size() > kKeptMessages)
        state.messages.removeFirst();

    const QString folder = khost::HostProfile::dataDir() + QStringLiteral("/logs");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/kxloggerlite.log"));
    // On failure the message stays in the in-memory list only.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // The four-argument arg() substitutes in one pass, so a "%1" inside tag or text stays literal.
    const QString line =
        QStringLiteral("%1 %2 [%3] %4\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                 level == Error ? QStringLiteral("error") : QStringLiteral("info"), tag, text);
    file.write(line.toUtf8());
}

namespace khost {
namespace control {

QList<LoggedMessage> loggedMessages()
{
    LoggerState &state = loggerState();
    QMutexLocker lock(&state.mutex);
    return state.messages;
}

void clearLoggedMessages()
{
    LoggerState &state = loggerState();
    QMutexLocker lock(&state.mutex);
    state.messages.clear();
}

} // namespace control
} // namespace khost
