#include <gtest/gtest.h>

#include "kuserinfohelper.h"
#include "kuserprofessionhelper.h"

#include <metaobjectrows.h>

namespace {

TEST(MetaObject, TheUserInformationServicesMatchTheirRows)
{
    expectMetaClassRow({&FabroTr::KUserInfoHelper::staticMetaObject,
                        "FabroTr::KUserInfoHelper",
                        "QObject",
                        {{MetaSignal, MetaPublic, "broadcastUserInfo(QVariantMap)", "userInfo"},
                         {MetaSlot, MetaPrivate, "onQueryUserInfoDone(KFabroCommonHttpAccess*)", "httpAccess"},
                         {MetaSlot, MetaPrivate, "onUserInfoChanged()", ""},
                         {MetaSlot, MetaPrivate, "onTerm()", ""}}});
    expectMetaClassRow({&KUserProfessionHelper::staticMetaObject,
                        "KUserProfessionHelper",
                        "QObject",
                        {{MetaSlot, MetaPrivate, "onQueryInfoSuccess(TASKID,QString)", "tid,filePath"},
                         {MetaSlot, MetaPrivate, "onQueryInfoError(TASKID,KDownloadErrorInfo)", "tid,info"},
                         {MetaSlot, MetaPrivate, "onQueryGroupMatchSuccess(TASKID,QString)", "tid,filePath"},
                         {MetaSlot, MetaPrivate, "onQueryGroupMatchError(TASKID,KDownloadErrorInfo)", "tid,info"}}});
}

} // namespace
