/*
 * Turns the numbers that classify a sync task into text, and builds from that text the key by
 * which queued tasks are matched and the JSON text for log lines. Both methods read only the
 * task's own fields and go through the two name functions, so a number outside the enums shows up
 * as an empty part of the result, not as an error.
 */
#include "cloudfilestask.h"

#include <jsonhelper.h>

#include <QVariantMap>

namespace clpbrd {

QString cloudFilesChannelName(int channel)
{
    switch (channel) {
    case CloudFilesChannelAuto:
        return QStringLiteral("auto");
    case CloudFilesChannelCollect:
        return QStringLiteral("collect");
    case CloudFilesChannelTag:
        return QStringLiteral("tag");
    case CloudFilesChannelFolder:
        return QStringLiteral("folder");
    default:
        return QString();
    }
}

QString cloudFilesOperationName(int operation)
{
    switch (operation) {
    case CloudFilesOperationAdd:
        return QStringLiteral("add");
    case CloudFilesOperationRemove:
        return QStringLiteral("remove");
    case CloudFilesOperationSyncDatabase:
        return QStringLiteral("sync_database");
    case CloudFilesOperationSet:
        return QStringLiteral("set");
    case CloudFilesOperationUpdate:
        return QStringLiteral("update");
    default:
        return QString();
    }
}

QString CloudFilesTask::key() const
{
    // A database sync is no step of the item's own task: under the item's key
    // the queue would let one replace or cancel the other.
    if (operation == CloudFilesOperationSyncDatabase)
        return QStringLiteral("%1_%2_%3")
            .arg(cloudFilesChannelName(channel), cloudFilesOperationName(operation), md5);
    // The operation is left out on purpose of matching: adding and removing item "ab12" on the
    // collect channel both give "collect_ab12".
    return QStringLiteral("%1_%2").arg(cloudFilesChannelName(channel), md5);
}

QString CloudFilesTask::description() const
{
    QVariantMap map;
    map.insert(QStringLiteral("channel"), cloudFilesChannelName(channel));
    map.insert(QStringLiteral("operation"), cloudFilesOperationName(operation));
    map.insert(QStringLiteral("md5"), md5);
    return JsonHelper::variantMapSerialize(map);
}

} // namespace clpbrd
