// The component log: one file per host application, "kfabro<app>.log" in the
// folder "kfabrolog" of the temporary folder.
//
// Each line is "<yyyy-MM-dd hh:mm:ss> <module file> <level> <text>" ending in
// CR LF, AES-encrypted (one base64 text per line) unless "FabroLogEnc" is off.
// Error and warning lines are always written, info lines only while
// "FabroLogSwitch" is on. A warning is a refusal that a person needs to see,
// where nothing failed.
// A file above 1 MiB moves to "<file>.bak" before the next line.
//
// The key comes from the host's common settings ("FabroLogKey"), as it is set
// there (16, 24 or 32 characters for the host's AES); only when none is set is
// a random key of 32 characters generated once and stored there, so readers of
// the log take it from the same place. A key the AES helper refuses is kept
// as well: its lines are written as the helper's (empty) output.
//
// Thread-safety: any thread may log; one process-wide mutex serialises the
// instance creation and every file access. Nothing reaches the caller on failure.
#pragma once

#include <QObject>
#include <QString>

class KFabroLog : public QObject
{
    Q_OBJECT
public:
    enum Level
    {
        Info = 0,
        Error = 1,
        Warning = 3
    };

    static KFabroLog *instance();
    // Ends the process-wide log, for the module's unload (its thread may be gone
    // by then); a later instance() makes a new one, with the path and the key
    // of that time. Not while other threads log.
    static void releaseInstance();

    void log(const QString &text, int level);

    QString logFilePath() const { return m_logFilePath; }

    // The settings key of the log key, and the key itself (read, or created,
    // once per log).
    static const char *logKeySetting();
    static QByteArray logKey();

private:
    KFabroLog();
    static QString computeLogFilePath();
    void writeLine(const QString &text, int level);

    QString m_logFilePath;
    QString m_moduleFileName;
};
