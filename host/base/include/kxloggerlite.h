// The host's logger: tagged info and error lines of every component.
//
// Each line goes to "<data>/logs/kxloggerlite.log" of the host profile as
// "<yyyy-MM-dd hh:mm:ss.zzz> <level> [<tag>] <text>" and is kept in memory for
// khost::control::loggedMessages (the last 2000).
// Thread-safety: any thread; one lock serialises the writers.
#pragma once

#include <khost/khostglobal.h>

#include <QString>

class KHOST_API KxLoggerLite
{
public:
    enum Level
    {
        Info = 0,
        Error = 1
    };

    static void writeInfo(const QString &tag, const QString &text);
    static void writeError(const QString &tag, const QString &text);
    static void writeMsg(Level level, const QString &tag, const QString &text);
};
