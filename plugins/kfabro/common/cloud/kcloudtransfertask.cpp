#include "kcloudtransfertask.h"

#include <jsonhelper.h>
#include <QJsonArray>
#include <QJsonValue>

namespace {

qint64 int64Of(const QJsonValue &value)
{
    return value.toVariant().toLongLong();
}

QList<KCloudDownloadFileState> statesOf(const QJsonValue &value)
{
    QList<KCloudDownloadFileState> states;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isObject())
            states.append(KCloudDownloadFileState::fromJson(element.toObject()));
    }
    return states;
}

} // namespace

KCloudDownloadFileState KCloudDownloadFileState::fromJson(const QJsonObject &object)
{
    const QJsonObject from = object.value(QLatin1String("from")).toObject();
    KCloudDownloadFileState state;
    state.groupId = QString::number(int64Of(from.value(QLatin1String("groupid"))));
    state.parentId = QString::number(int64Of(from.value(QLatin1String("parentid"))));
    state.fileId = QString::number(int64Of(object.value(QLatin1String("fileid"))));
    state.size = int64Of(object.value(QLatin1String("size")));
    state.timestamp = int64Of(object.value(QLatin1String("timestamp")));
    state.percent = object.value(QLatin1String("percent")).toInt(0);
    state.msg = object.value(QLatin1String("msg")).toString();
    state.result = object.value(QLatin1String("result")).toString();
    return state;
}

KCloudBatchDownloadState KCloudBatchDownloadState::fromJson(const QByteArray &json)
{
    const QJsonObject object = JsonHelper::convertByteArrayToQJson(json);
    KCloudBatchDownloadState state;
    state.queued = statesOf(object.value(QLatin1String("queued")));
    state.failed = statesOf(object.value(QLatin1String("failed")));
    state.success = statesOf(object.value(QLatin1String("success")));
    return state;
}
