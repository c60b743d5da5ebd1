#include <gtest/gtest.h>

#include "kfabrocommondragablewidget.h"
#include "kfabrocommonindependwidget.h"
#include "kfabrocommonwebwidget.h"
#include "kfabrotavroloadingwidget.h"
#include "kfabrowebpageperfhelper.h"
#include "kliteshadowborderex.h"
#include "ktoast.h"
#include "kxtransitwidget.h"
#include "kxwaitingwidget.h"

#include <khost/control.h>
#include <metaobjectrows.h>
#include "testsupport.h"

namespace {

TEST(MetaObject, ThePageWidgetsMatchTheirRows)
{
    // The superclass is spelled with its namespace, as moc records it. notifySelectedShapeInfo
    // stands twice because the meta-object has one entry per callable signature: a slot whose last
    // argument has a default gets a second entry without that argument. An empty last string means
    // that the parameters are unnamed or that there are none, as for loadFinished(bool) and
    // showWebWidget().
    expectMetaClassRow({&KFabroCommonWebWidget::staticMetaObject,
                        "KFabroCommonWebWidget",
                        "vmolite::KxCommonWebWidget",
                        {{MetaSignal, MetaPublic, "loadFinished(bool)", ""},
                         {MetaSlot, MetaPublic, "showWebWidget()", ""},
                         {MetaSlot, MetaPublic, "onScriptReady()", ""},
                         {MetaSlot, MetaPublic, "onNotifyWebPerfCollect()", ""},
                         {MetaSlot, MetaPublic, "notifySelectedShapeInfo(KFabroShapeInfo,bool)", "shapeInfo,forceNotify"},
                         {MetaSlot, MetaPublic, "notifySelectedShapeInfo(KFabroShapeInfo)", "shapeInfo"},
                         {MetaSlot, MetaPublic, "onDocumentActivated(QString)", "docId"},
                         {MetaSlot, MetaPublic, "callbackToJS(QString,QVariantMap)", "callback,infoMap"},
                         {MetaSlot, MetaProtected, "onBrowserCreated()", ""},
                         {MetaSlot, MetaProtected, "onLoadedFinished(bool)", "bOk"},
                         {MetaSlot, MetaPrivate, "onErrorPageLoadedFinished(bool)", "bOk"},
                         {MetaSlot, MetaPrivate, "onAllInfoUpdate(QVariantMap)", "info"},
                         {MetaSlot, MetaPrivate, "onLoadedFinishedWithCode(QUrl,int)", "url,code"},
                         {MetaSlot, MetaPrivate, "onSkinChanged()", ""}}});
    // Derives from QWidget directly, so its loadFinished(bool) is a signal of its own and not the
    // one of KFabroCommonWebWidget.
    expectMetaClassRow({&KFabroCommonIndependWidget::staticMetaObject,
                        "KFabroCommonIndependWidget",
                        "QWidget",
                        {{MetaSignal, MetaPublic, "loadFinished(bool)", ""},
                         {MetaSlot, MetaPublic, "onUpdateWidgetSize()", ""},
                         {MetaSlot, MetaProtected, "onPopupQuit()", ""},
                         {MetaSlot, MetaProtected, "onBackGround()", ""},
                         {MetaSlot, MetaProtected, "ensureWindowOrder()", ""}}});
    // The empty list says that the class adds no signals or slots. Inherited ones, such as
    // loadFinished(bool), belong to the row of the superclass.
    expectMetaClassRow({&KFabroFrameWorkWebWidget::staticMetaObject, "KFabroFrameWorkWebWidget", "KFabroCommonWebWidget", {}});
    expectMetaClassRow({&KFabroCommonDragableWidget::staticMetaObject,
                        "KFabroCommonDragableWidget",
                        "KFabroCommonWebWidget",
                        {{MetaSlot, MetaPrivate, "onDragWidget()", ""}, {MetaSlot, MetaPrivate, "onSetDragArea(QRect)", ""}}});
    // The class name is compared letter by letter, so its unusual spelling has to stay the same in
    // the declaration and in this string.
    expectMetaClassRow({&KFabroCommonWebDiaglog::staticMetaObject,
                        "KFabroCommonWebDiaglog",
                        "KFabroCommonDragableWidget",
                        {{MetaSlot, MetaPrivate, "onWebLoadFinished()", ""},
                         {MetaSlot, MetaPrivate, "onCloseBtnClicked()", ""},
                         {MetaSlot, MetaPrivate, "onHideCloseBtn()", ""}}});
}

TEST(MetaObject, ThePageWidgetAnswersTheUserInformationListenerByName)
{
    // A local class cannot carry Q_OBJECT, so qt_metacast here is the one inherited from the
    // widget's bases, which is the code under test.
    class Page : public KFabroFrameWorkWebWidget
    {
    public:
        Page() : KFabroFrameWorkWebWidget(nullptr, KSKeletonWaitList, "page", 0) {}

    protected:
        void initJsObject() override {}
    };
    // Declared before the page, so that it is destroyed after it.
    testsupport::TemporaryRoot root;
    // The page widget loads the suite's core library at its first use in the
    // process, and it stays: the page tests that come later need the stand-in.
    khost::control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
    Page page;
    // qt_metacast returns a void pointer, which the caller cannot adjust afterwards. It must
    // therefore already point at the interface part of the object, whose address can differ from
    // that of the page itself; the static_cast yields that address for comparison.
    EXPECT_EQ(page.qt_metacast("fabro::IUserInfoEvent"), static_cast<fabro::IUserInfoEvent *>(&page));
}

TEST(MetaObject, TheSmallWidgetsAndThePerformanceReportMatchTheirRows)
{
    expectMetaClassRow({&KxTransitWidget::staticMetaObject, "KxTransitWidget", "QWidget",
                        {{MetaSlot, MetaPrivate, "onSkinChanged()", ""}}});
    expectMetaClassRow({&KxWaitingWidget::staticMetaObject, "KxWaitingWidget", "QWidget",
                        {{MetaSlot, MetaPrivate, "onSkinChanged()", ""}}});
    expectMetaClassRow({&KLiteShadowBorderEx::staticMetaObject, "KLiteShadowBorderEx", "KLiteShadowBorder", {}});
    expectMetaClassRow({&KFabroWebPagePerfHelper::staticMetaObject, "KFabroWebPagePerfHelper", "QObject", {}});
    expectMetaClassRow({&KToast::staticMetaObject, "KToast", "QWidget", {}, {"backgroudOpacity"}});
    // onLoadError() is a signal although its prefix suggests a slot; the access and kind come from
    // the declaration, not from the name.
    expectMetaClassRow({&KFabroTavroLoadingWidget::staticMetaObject,
                        "KFabroTavroLoadingWidget",
                        "QWidget",
                        {{MetaSignal, MetaPublic, "signalReload()", ""},
                         {MetaSignal, MetaPublic, "signalTimeout()", ""},
                         {MetaSignal, MetaPublic, "onLoadError()", ""},
                         {MetaSlot, MetaPublic, "onWaitTimerout()", ""},
                         {MetaSlot, MetaPublic, "onTimeout()", ""}},
                        {"index"}});
}

} // namespace
