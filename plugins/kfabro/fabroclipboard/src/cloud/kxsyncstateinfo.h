// The sync state the pages show: "doing" while a run that adds or removes is
// under way, then "success" or "error" with the time that run ended.
//
// Made by KxCloudFileSync as its child. A run without add or remove tasks
// leaves the state and its time as they were.
// Thread-safety: the user-interface thread.
#pragma once

#include "cloudfilestask.h"

#include <QList>
#include <QObject>
#include <QtGlobal>
#include <QVariantMap>

namespace clpbrd {

class KxSyncStateInfo : public QObject
{
    Q_OBJECT
public:
    explicit KxSyncStateInfo(QObject *parent = nullptr);

    // Called with the queued tasks right before a run enters the gate: true,
    // with the state "doing" and stateChange() emitted, when one of them adds
    // or removes; false, and nothing changed, otherwise.
    bool beginSync(const QList<CloudFilesTask> &tasks);
    // The end of a run for which beginSync answered true: while the state still
    // says doing, it becomes success or error with the current time, and
    // stateChange() is emitted.
    void endSync(bool success);

    // {"timestamp": decimal text, "state": "doing", "success" or "error"}.
    QVariantMap toMap() const;

    qint64 timestamp() const { return m_timestamp; }
    bool isSuccess() const { return m_success; }
    bool isDoing() const { return m_doing; }

signals:
    void stateChange();

private:
    qint64 m_timestamp = 0;
    bool m_success = false;
    bool m_doing = false;
};

} // namespace clpbrd
