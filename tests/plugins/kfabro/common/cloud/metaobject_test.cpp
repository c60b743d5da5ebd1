#include <gtest/gtest.h>

#include "kxcloudfileproxyex.h"
#include "kxhoovasyncreceiverex.h"

#include <metaobjectrows.h>

namespace {

// The records are spelt with their namespace, as the client and the callers
// name them when they call a slot by name; the host registers each under its
// bare name as well.
TEST(MetaObject, TheServiceReceiverDeclaresAllNineResultSlots)
{
    std::vector<MetaMember> members;
    for (const char *slot :
         {"onHoovIpcResult(bool,QString,zolq::hoov::HoovIpcResult)",
          "onGetGroupInfoListResult(bool,QString,zolq::hoov::GetGroupInfoListResult)",
          "onGetInfoListResult(bool,QString,zolq::hoov::GetInfoListResult)",
          "onRemoveResult(bool,QString,zolq::hoov::RemoveResult)",
          "onDownloadCloudFilesExResult(bool,QString,zolq::hoov::DownloadCloudFilesExResult)",
          "onKRpcResponse(bool,QString,KRpcResponse)",
          "onGetStorageInfoResult(bool,QString,zolq::hoov::GetStorageInfoResult)",
          "onGetWorkspaceStatusResult(bool,QString,zolq::hoov::GetWorkspaceStatusResult)",
          "onGetCorpSpecialResult(bool,QString,zolq::hoov::GetCorpSpecialResult)"})
        members.push_back({MetaSlot, MetaPrivate, slot, "bOk,requestId,result"});
    expectMetaClassRow({&KxHoovAsyncReceiverEx::staticMetaObject, "KxHoovAsyncReceiverEx", "QObject", members});
}

TEST(MetaObject, TheServiceProxyMatchesItsRow)
{
    expectMetaClassRow({&KxCloudFileProxyEx::staticMetaObject,
                        "KxCloudFileProxyEx",
                        "QObject",
                        {{MetaSlot, MetaPublic, "getCorpSpecialGroupId(QString)", "companyId"},
                         {MetaSlot, MetaProtected, "onLoginStatusChanged()", ""}}});
}

} // namespace
