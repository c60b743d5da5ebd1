#include <gtest/gtest.h>

#include "kfabrocommonjsapi.h"
#include "kfabrocommonutilhandler.h"
#include "kfabrojsapidatareporthandler.h"
#include "ktemplatepreviewjsapi.h"
#include "kxfabrojsapiaccounthandler.h"

#include <QMetaMethod>

namespace {

// One declared member: its kind, access and signature with argument names.
struct Member
{
    QMetaMethod::MethodType type;
    QMetaMethod::Access access;
    const char *signature;
    const char *argumentNames; // joined by ","
};

struct ClassRow
{
    const QMetaObject *meta;
    const char *className;
    const char *baseName;
    std::vector<Member> members; // in declaration order
};

constexpr auto Signal = QMetaMethod::Signal;
constexpr auto Slot = QMetaMethod::Slot;
constexpr auto Public = QMetaMethod::Public;

std::vector<Member> pageSlots(std::initializer_list<const char *> names)
{
    std::vector<Member> members;
    static std::vector<std::string> signatures;
    signatures.reserve(256);
    for (const char *name : names) {
        signatures.push_back(std::string(name) + "(KxWebViewJSContext&)");
        members.push_back({Slot, Public, signatures.back().c_str(), "context"});
    }
    return members;
}

std::vector<Member> ownMembers(const QMetaObject *meta)
{
    std::vector<Member> members;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        static std::vector<QByteArray> keep;
        keep.push_back(method.methodSignature());
        QByteArrayList names = method.parameterNames();
        keep.push_back(names.join(','));
        members.push_back({method.methodType(), method.access(), keep[keep.size() - 2].constData(),
                           keep.back().constData()});
    }
    return members;
}

void expectRow(const ClassRow &row)
{
    SCOPED_TRACE(row.className);
    EXPECT_STREQ(row.meta->className(), row.className);
    ASSERT_NE(row.meta->superClass(), nullptr);
    EXPECT_STREQ(row.meta->superClass()->className(), row.baseName);
    const std::vector<Member> actual = ownMembers(row.meta);
    ASSERT_EQ(actual.size(), row.members.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].type, row.members[i].type) << row.members[i].signature;
        EXPECT_EQ(actual[i].access, row.members[i].access) << row.members[i].signature;
        EXPECT_STREQ(actual[i].signature, row.members[i].signature);
        EXPECT_STREQ(actual[i].argumentNames, row.members[i].argumentNames) << row.members[i].signature;
    }
}

TEST(MetaObject, TheSubHandlersAndCastOnlyClassesMatchTheirRows)
{
    expectRow({&KFabroJSApiDataReportHandler::staticMetaObject, "KFabroJSApiDataReportHandler",
               "KxJSApiDataReportHandler", pageSlots({"dataWarehouseSend"})});
    expectRow({&KxFabroJSApiAccountHandler::staticMetaObject, "KxFabroJSApiAccountHandler", "KxJSApiAccountHandler",
               pageSlots({"login", "logout"})});
    expectRow({&KFabroCommonUtilHandler::staticMetaObject, "KFabroCommonUtilHandler", "KxJSApiUtilHandler", {}});
    expectRow({&KTemplatePreviewJsApi::staticMetaObject, "KTemplatePreviewJsApi", "KFabroCommonJsApi", {}});
}

// The script object's members in the order of its method table; the members
// of the method groups not built yet are left out, the order of the rest holds.
TEST(MetaObject, TheScriptObjectDeclaresItsMembersInTableOrder)
{
    std::vector<Member> members{{Signal, Public, "showView()", ""},
                                {Signal, Public, "webPageInitialed()", ""},
                                {Signal, Public, "webScriptReady()", ""},
                                {Signal, Public, "sig_notifyWebPerfCollect()", ""},
                                {Signal, Public, "hideCloseButton()", ""}};
    for (const Member &member :
         pageSlots({"getUserProfessionNew", "getUserAccountInfoState", "getSkinColorConfig", "getSkinHintConfig",
                    "getCurrentSkinName", "notifyWebPageInitialed", "webLoadFinish", "onScriptReady",
                    "showUserInfoTips", "getConfig", "login", "logout", "dispatchMethod", "getPluginRegeditValue",
                    "setPluginRegeditValue", "localStorageBatchDelete", "localStorageBatchGet", "notifyWebPerfCollect",
                    "registPushUIEventHandler", "showWindow", "setCommonProperty", "getCommonProperty"}))
        members.push_back(member);
    members.push_back({Slot, Public, "beforeOpenFabroResourceShop()", ""});
    members.push_back({Slot, Public, "onUserInfoChange(int)", ""});
    expectRow({&KFabroCommonJsApi::staticMetaObject, "KFabroCommonJsApi", "vmolite::KxCommonJsApi", members});
}

TEST(MetaObject, CastsFollowTheBases)
{
    KTemplatePreviewJsApi api(nullptr, nullptr);
    EXPECT_NE(KFabroCommonJsApi::staticMetaObject.cast(&api), nullptr);
    EXPECT_NE(qobject_cast<vmolite::KxCommonJsApi *>(&api), nullptr);
    KxFabroJSApiAccountHandler account(nullptr, &api);
    EXPECT_NE(qobject_cast<KxJSApiAccountHandler *>(&account), nullptr);
    EXPECT_EQ(qobject_cast<KFabroCommonJsApi *>(static_cast<QObject *>(&account)), nullptr);
}

} // namespace
