// The profession of the person at this computer as the resource service
// classifies it: a tag and a list of profession groups, asked of the service
// for this machine's hardware id, kept in the host's plug-in settings (group
// "kuserprofession") and asked again once the stored data is 7 days old.
//
// The stored texts are written in the module's 64-symbol codec and guarded by
// an MD5 checksum; damaged or edited data counts as stale. Only an answer with
// "result" "ok" is stored and starts a new week; any other answer, and every
// download error, leaves the stored data as it was, so the next call asks again.
// The class also keeps a cache of group-match answers per query argument,
// loaded from and saved to the same group; entries 7 days old are dropped at
// load.
// Thread-safety: the UI thread.
#pragma once

#include <kdownloadmgr.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class KUserProfessionHelper : public QObject
{
    Q_OBJECT
public:
    struct GroupMatchEntry
    {
        QString argInclude;
        QStringList result;
        bool bMatch = false;
        qint64 tsLast = 0;
    };

    explicit KUserProfessionHelper(QObject *parent = nullptr);

    // "<tag>_<groups joined by ;>" from fresh stored data; when the data is
    // stale, what is in memory, while a request fills it for a later call.
    QString profession();

    QString tag() const { return m_tag; }
    QString group() const { return m_group; }
    qint64 timestamp() const { return m_timestamp; }
    QMap<QString, GroupMatchEntry> groupMatchCache() const { return m_groupMatchCache; }

    // MD5 of the UTF-8 bytes of groupsText + tagText + the decimal timestamp,
    // 32 upper-case hexadecimal digits.
    static QString checksum(const QString &groupsText, const QString &tagText, qint64 timestamp);

private slots:
    void onQueryInfoSuccess(TASKID tid, QString filePath);
    void onQueryInfoError(TASKID tid, KDownloadErrorInfo info);
    void onQueryGroupMatchSuccess(TASKID tid, QString filePath);
    void onQueryGroupMatchError(TASKID tid, KDownloadErrorInfo info);

private:
    void loadProfession();
    void queryInfo();
    void saveProfession();
    void loadGroupMatchCache();
    void saveGroupMatchCache();

    QString m_tag;
    QString m_group;
    qint64 m_timestamp = 0;
    qint64 m_validity = 0;
    QMap<QString, GroupMatchEntry> m_groupMatchCache;
};
