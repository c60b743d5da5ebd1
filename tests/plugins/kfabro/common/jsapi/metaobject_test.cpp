/*
 * Pins the Qt meta-objects of the script object, its handlers and some helper classes: class name,
 * base class, and the members with their signatures and parameter names. Script calls name these
 * slots in their method paths, so a renamed slot is a change the pages would notice. Each row is
 * built by hand or through pageSlots and handed to expectMetaClassRow. A last test checks at run
 * time that casts follow the declared bases.
 */
#include <gtest/gtest.h>

#include "kfabrocommonjsapi.h"
#include "kfabrocommonutilhandler.h"
#include "kxfabrofeaturehandler.h"
#include "kfabrojsapidatareporthandler.h"
#include "kfabrojsutilhandler.h"
#include "kfabropopuphandler.h"
#include "kfabropopuphelper.h"
#include "kpicturemaskhelper.h"
#include "ktemplatepreviewjsapi.h"
#include "kxfabrojsapiaccounthandler.h"

#include <metaobjectrows.h>

namespace {

using Member = MetaMember;
// Short names for the member kinds and the access level, which keep the rows below readable.
constexpr auto Signal = MetaSignal;
constexpr auto Slot = MetaSlot;
constexpr auto Public = MetaPublic;

// Turns bare names into the public slots a page can call. "login" becomes the signature
// "login(KxWebViewJSContext&)" with the parameter name "context". The signature has no spaces
// because moc stores it in normalized form.
std::vector<Member> pageSlots(std::initializer_list<const char *> names)
{
    std::vector<Member> members;
    for (const char *name : names)
        members.push_back({Slot, Public, std::string(name) + "(KxWebViewJSContext&)", "context"});
    return members;
}

// A row holds what the class itself declares, in order. A slot added, renamed or moved in one of
// these classes needs the same change in its row.
TEST(MetaObject, TheSubHandlersAndCastOnlyClassesMatchTheirRows)
{
    expectMetaClassRow({&KFabroJSApiDataReportHandler::staticMetaObject, "KFabroJSApiDataReportHandler",
               "KxJSApiDataReportHandler", pageSlots({"dataWarehouseSend"})});
    expectMetaClassRow({&KxFabroJSApiAccountHandler::staticMetaObject, "KxFabroJSApiAccountHandler", "KxJSApiAccountHandler",
               pageSlots({"login", "logout"})});
    expectMetaClassRow({&KFabroCommonUtilHandler::staticMetaObject, "KFabroCommonUtilHandler", "KxJSApiUtilHandler",
                        pageSlots({"canOpenApp", "openApp"})});
    expectMetaClassRow({&KFabroJsUtilHandler::staticMetaObject, "KFabroJsUtilHandler", "KxWebViewJSApiHandler",
                        pageSlots({"openTavroPluginPage", "creatDesktopShortCut", "resolveDesktopShortCut",
                                   "deleteDesktopShortCut", "getPluginFeatureList"})});
    expectMetaClassRow({&KxFabroFeatureHandler::staticMetaObject, "KxFabroFeatureHandler", "KxWebViewJSApiHandler",
                        pageSlots({"getKLMInfo", "getFabroShapeSupportInfo", "getFabroFeatureInfoMap",
                                   "canOpenFabroFeature", "openFabroFeature", "reportResourceUse",
                                   "moduleItemsChange"})});
    // The empty list does not mean a class without slots: those of KFabroCommonJsApi are inherited
    // and belong to that class's own row.
    expectMetaClassRow({&KTemplatePreviewJsApi::staticMetaObject, "KTemplatePreviewJsApi", "KFabroCommonJsApi", {}});
    expectMetaClassRow({&KFabroPopupHandler::staticMetaObject, "KFabroPopupHandler", "KxWebViewJSApiHandler",
                        pageSlots({"switchProcess", "canShowSwitchProces", "disableSwitchProces"})});
    expectMetaClassRow({&KFabroPopupHelper::staticMetaObject, "KFabroPopupHelper", "QObject", {}});
    expectMetaClassRow({&KPictureMaskHelper::staticMetaObject, "KPictureMaskHelper", "QObject", {}});
    // The base must be KPictureMaskHelper and not QObject, which would be the sign of a wrong or
    // missing declaration in between.
    expectMetaClassRow(
        {&KPictureMaskVypHelper::staticMetaObject, "KPictureMaskVypHelper", "KPictureMaskHelper", {}});
}

// The script object's members in the order of its method table; the members
// of the method groups not built yet are left out, the order of the rest holds.
TEST(MetaObject, TheScriptObjectDeclaresItsMembersInTableOrder)
{
    // Signals lead the list because moc writes them ahead of the slots, wherever the class
    // declares them.
    std::vector<Member> members{{Signal, Public, "showView()", ""},
                                {Signal, Public, "webPageInitialed()", ""},
                                {Signal, Public, "webScriptReady()", ""},
                                {Signal, Public, "sig_notifyWebPerfCollect()", ""},
                                {Signal, Public, "hideCloseButton()", ""}};
    // These slots share the context signature, so their names are enough; the sequence is what the
    // row checks in addition.
    for (const Member &member :
         pageSlots({"getUserProfessionNew", "rsaAesEncrypt", "getUserAccountInfoState", "getSkinColorConfig",
                    "getSkinHintConfig", "getCurrentSkinName", "notifyWebPageInitialed", "webLoadFinish",
                    "onScriptReady", "fileExistWithMD5", "checkNetworkOnline", "httpGet", "httpPost", "httpDelete",
                    "writeLogInfo", "showUserInfoTips", "openFabroPageShowDetail", "getFabroResourceShopInfo",
                    "openFabroResourceShop", "getPopupWidgetStatus", "insertOnlineResource",
                    "downloadAndApplyOnlineRes", "showHoverPreview", "hideHoverPreview", "getHoverPreviewStatus",
                    "getMatchParams", "getScreenResolution", "getConfig", "navigateOnNewWindow", "triggerCommand",
                    "triggerVmoCmd",
                    "login", "logout", "dispatchMethod", "getDocCustomPropertyValue", "getPluginRegeditValue",
                    "setPluginRegeditValue", "openTavroPluginPage", "localStorageBatchDelete", "localStorageBatchGet",
                    "isActiveDocInCoopMode", "notifyWebPerfCollect", "registPushUIEventHandler", "setPreviewIdVisible",
                    "getPreviewIdVisible", "showWindow", "isSupportPreviewIdChange", "isHitABTest", "getDesktopPath",
                    "openLocalPath", "setCommonProperty", "getCommonProperty"}))
        members.push_back(member);
    // From here on the slots differ in their parameters, so each signature is spelled out.
    members.push_back({Slot, Public, "onHttpAccessDone(KFabroCommonHttpAccess*)", "httpAccess"});
    members.push_back({Slot, Public, "beforeOpenFabroResourceShop()", ""});
    // The empty last field stands for an unnamed parameter here, while in the row above there is
    // no parameter at all.
    members.push_back({Slot, Public, "onUserInfoChange(int)", ""});
    members.push_back({Slot, Public, "cancelDownload(QString)", "resId"});
    members.push_back({Slot, Public, "onResDownloadSuccess(QString)", "resId"});
    // Parameter names are joined by a comma without a space, in the order of the types. A const
    // reference would show as the plain type, since normalization drops both const and the
    // reference.
    members.push_back({Slot, Public, "onResDownloadError(QString,KFabroDownloadErrorInfo)", "resId,errorInfo"});
    members.push_back({Slot, Public, "onUpdateResDownloadProgress(QString,int)", "resId,proRate"});
    members.push_back({Slot, Public, "processOnlineResDownloadSuccess(KFabroBatchDownload*)", "batchDownload"});
    members.push_back({Slot, Public, "processOnlineResDownloadFail(KFabroBatchDownload*)", "batchDownload"});
    // The nested type keeps its class prefix, because moc records a type as the declaration spells
    // it.
    members.push_back(
        {Slot, Public, "initHoverPreviewDlg(KFabroCommonPreviewDlg::HoverPreviewParam)", "param"});
    // The second parameter keeps its "&": a non-const reference survives normalization, and here
    // it is how the slot can hand a result back.
    members.push_back({Slot, Public, "getHoverPreviewParam(QVariantMap,KFabroCommonPreviewDlg::HoverPreviewParam&)",
                       "args,param"});
    members.push_back({Slot, Public, "applyOnlineResource(QVariantMap)", "resInfo"});
    members.push_back({Slot, Public, "publishMsg(fabro::FunctionError,QString)", "errorCode,errorInfo"});
    members.push_back({Slot, Public, "onPublishApplyResult(ApplyResultInfo)", "resultInfo"});
    // The base class name includes its namespace, so the row tells vmolite::KxCommonJsApi from a
    // class of the same name elsewhere.
    expectMetaClassRow({&KFabroCommonJsApi::staticMetaObject, "KFabroCommonJsApi", "vmolite::KxCommonJsApi", members});
}

TEST(MetaObject, CastsFollowTheBases)
{
    // Both constructor arguments are null: the casts need the object and its meta-object, not a
    // working page.
    KTemplatePreviewJsApi api(nullptr, nullptr);
    // Asks the base's meta-object directly; the next line goes through qobject_cast to the base
    // one level higher.
    EXPECT_NE(KFabroCommonJsApi::staticMetaObject.cast(&api), nullptr);
    EXPECT_NE(qobject_cast<vmolite::KxCommonJsApi *>(&api), nullptr);
    // Declared after the script object passed to it, so it is destroyed first.
    KxFabroJSApiAccountHandler account(nullptr, &api);
    EXPECT_NE(qobject_cast<KxJSApiAccountHandler *>(&account), nullptr);
    // Being built with a script object does not make the handler one. The step through QObject
    // leaves the answer to the meta-object at run time, which must be null.
    EXPECT_EQ(qobject_cast<KFabroCommonJsApi *>(static_cast<QObject *>(&account)), nullptr);
}

} // namespace
