#include "kxsyncstateinfo.h"

#include <QDateTime>

namespace clpbrd {

KxSyncStateInfo::KxSyncStateInfo(QObject *parent) : QObject(parent) {}

bool KxSyncStateInfo::beginSync(const QList<CloudFilesTask> &tasks)
{
    for (const CloudFilesTask &task : tasks) {
        if (task.operation == CloudFilesOperationAdd || task.operation == CloudFilesOperationRemove) {
            m_doing = true;
            emit stateChange();
            return true;
        }
    }
    return false;
}

void KxSyncStateInfo::endSync(bool success)
{
    if (!m_doing)
        return;
    m_doing = false;
    m_success = success;
    m_timestamp = QDateTime::currentMSecsSinceEpoch();
    emit stateChange();
}

QVariantMap KxSyncStateInfo::toMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("timestamp"), QString::number(m_timestamp));
    QString state = QStringLiteral("error");
    if (m_doing)
        state = QStringLiteral("doing");
    else if (m_success)
        state = QStringLiteral("success");
    map.insert(QStringLiteral("state"), state);
    return map;
}

} // namespace clpbrd
