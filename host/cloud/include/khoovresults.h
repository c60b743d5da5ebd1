// The result types of the cloud-documents client, as the client's result slots
// receive them (see KCloudSvrProxy::asyncCall). The Thrift records come from
// the client's IDL (idl/hoovclient.thrift, over the interface's hoov.thrift);
// KRpcResponse is the client's plain text answer of its RPC calls.
//
// Each type is registered with Qt's meta-type system under its qualified name
// and under its bare name, so a slot may spell it either way.
#pragma once

#include <hoov_types.h>
#include <hoovclient_types.h>

#include <QMap>
#include <QMetaType>
#include <QString>

// The answer of the client's RPC calls such as "getBatchDownloadCloudFilesState".
struct KRpcResponse
{
    QMap<QString, QString> texts;
};

Q_DECLARE_METATYPE(KRpcResponse)
Q_DECLARE_METATYPE(zolq::hoov::GetGroupInfoListResult)
Q_DECLARE_METATYPE(zolq::hoov::GetInfoListResult)
Q_DECLARE_METATYPE(zolq::hoov::RemoveResult)
Q_DECLARE_METATYPE(zolq::hoov::DownloadCloudFilesExResult)
Q_DECLARE_METATYPE(zolq::hoov::HoovIpcResult)
Q_DECLARE_METATYPE(zolq::hoov::CreateFolderResult)
Q_DECLARE_METATYPE(zolq::hoov::GetStorageInfoResult)
Q_DECLARE_METATYPE(zolq::hoov::GetCorpSpecialResult)
Q_DECLARE_METATYPE(zolq::hoov::GetWorkspaceStatusResult)
