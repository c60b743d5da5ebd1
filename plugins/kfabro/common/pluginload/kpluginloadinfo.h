// What the plug-in preloader remembers of each plug-in it watches (its
// triggers, its last preload, the versions it loaded), shared by every process
// of the suite, and the decision which related plug-ins to load ahead of use.
//
// The record lives as UTF-8 JSON behind a length header in the state segment
// (KSharedMemoryFile over "pluginLoader.ld"):
//
//   offset 0, 8 bytes   N, signed 64-bit little-endian, the length of the text (> 0)
//   offset 8, N bytes   {"version": 1, "loaderInfo": {plug-in: {"triggerStamps": [...],
//                        "loadStamp": s, "mockedLoadLists": [...], "historyLoadLists": [...]}}}
//   the rest            left as it was
//
// Every change is one read-modify-write of the whole segment under its lock;
// the decision runs on a private copy after the lock is released. Segment
// bytes are read and written through ReadProcessMemory / WriteProcessMemory,
// so that a segment whose file another program shortened fails the read or
// the write instead of faulting.
//
// Times come from the module's clock (fabro::currentMSecsSinceEpoch), limits
// and switches from the remote configuration at each call.
// Thread-safety: a value type; the decision and the reports run on the UI thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class KPlugin;

class KPluginLoadInfo
{
public:
    KPluginLoadInfo();
    void clear();

    // Replaces the record with the state in `buffer` (a view over the segment's
    // bytes); true for a version-1 state. Anything else, a read fault among
    // them, leaves the record empty and answers false.
    bool readFrom(const QByteArray &buffer);
    // Stores the record (as version 1) into the bytes `buffer` views, dropping
    // whole plug-in records, alphabetically first first, while the text is longer
    // than the segment's fixed size; false, with the bytes as they were, when it
    // does not fit or cannot be written.
    bool writeTo(const QByteArray &buffer);
    QString toJson() const;

    // Adds a trigger now and keeps the plug-in's window (at most 50, newest first).
    bool recordTrigger(const QString &pluginName);
    void recordLoadStamp(const QString &pluginName);
    int triggerCount(const QString &pluginName) const;
    // Whole days from the newest stored trigger to now; 0 without triggers.
    qint64 daysSinceLastTrigger(const QString &pluginName) const;
    // Appends the plug-in's version (lower case) under its "name" (lower case);
    // false for a null plug-in or an empty name or version.
    bool addMockedLoad(KPlugin *plugin);
    bool addHistoryLoad(KPlugin *plugin);
    // Whether the installed version was preloaded (history) or mock-loaded
    // (only while its preload switch is off); false without a loaded plug-in manager.
    bool isHistoryLoaded(const QString &pluginName) const;
    bool isMockedLoaded(const QString &pluginName) const;
    // Loaded or being loaded by the host, or mock-loaded in its installed version.
    bool countsAsLoaded(const QString &pluginName) const;

    // The related plug-ins to load now for a trigger of `triggerPlugin`.
    QStringList needLoadPlugins(const QString &triggerPlugin) const;
    // The figures of a statistics record: "statistday", "showcount", "showlimit",
    // "loadlimit", "lastspan".
    QHash<QString, QString> reportFigures(const QString &pluginName, int showCount) const;

    // The limits, read from the remote configuration.
    static unsigned pluginLoadLimit();
    static unsigned pluginLoadCount(const QString &pluginName);
    static unsigned pluginLoadDay(const QString &pluginName);
    // The stamps younger than `days` days, at most `maximum` of them, in order.
    static QVariantList recentTriggers(const QVariantList &stamps, unsigned days, int maximum);

    quint32 version = 0;
    QVariantMap loaderInfo;

private:
    QVariantMap record(const QString &pluginName) const;
    bool addVersion(KPlugin *plugin, const QString &field);
    bool hasVersion(const QString &pluginName, const QString &field) const;
};

// Whether a chosen plug-in is really loaded (true) or only recorded as loaded.
bool isPluginPreloadOn(const QString &pluginName);

// "<office data>/fabropluginloader/pluginLoader.ld", the folder created; also
// the key of the state segment.
QString preloaderStatePath();

// The size of the state segment and the cap of its text.
constexpr int kPluginLoaderStateSize = 0x80000;
