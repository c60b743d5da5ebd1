#include <gtest/gtest.h>

#include <kfabroclickablelabel.h>
#include <kfabrocommonpreviewdlg.h>
#include <kxhoverpreviewdialogs.h>
#include <kxhoverpreviewhandler.h>
#include <kxonlinehoverpreview.h>
#include <kxtemplatepreviewwidget.h>
#include <metaobjectrows.h>

namespace {

TEST(PreviewMetaObjects, DeclaredAsThePagesAndConnectionsRelyOnThem)
{
    expectMetaClassRow({&KxHoverPreviewHandler::staticMetaObject,
                        "KxHoverPreviewHandler",
                        "KxWebViewJSApiHandler",
                        {{MetaSlot, MetaPublic, "showHoverPreview(KxWebViewJSContext&)", "context"},
                         {MetaSlot, MetaPublic, "hideHoverPreview(KxWebViewJSContext&)", "context"},
                         {MetaSlot, MetaPublic, "getHoverPreviewStatus(KxWebViewJSContext&)", "context"}}});
    expectMetaClassRow(
        {&KFabroCommonPreviewDlg::staticMetaObject,
         "KFabroCommonPreviewDlg",
         "QWidget",
         {{MetaSlot, MetaPrivate, "onDownloadImageSuccess(TASKID,QString)", "id,savePath"},
          {MetaSlot, MetaPrivate, "onDownloadImageFailed(TASKID,KDownloadErrorInfo)", "id,errorInfo"},
          {MetaSlot, MetaPrivate, "onDownloadImageProgress(TASKID,qlonglong,qlonglong)", "id,totalBytes,receivedBytes"},
          {MetaSlot, MetaPrivate, "onCommercialClicked()", ""}}});
    expectMetaClassRow({&KPicMaskPreviewDlg::staticMetaObject,
                        "KPicMaskPreviewDlg",
                        "KFabroCommonPreviewDlg",
                        {{MetaSlot, MetaPublic, "onResDownloadSuccess(QString)", "resId"}}});
    for (const QMetaObject *meta :
         {&KFabroIconPreviewDlg::staticMetaObject, &KFabroTablePreviewDlg::staticMetaObject,
          &KFabroTxToDgmPreviewDlg::staticMetaObject, &KFontPreviewWidget::staticMetaObject,
          &KRivovedizPreviewWidget::staticMetaObject})
        expectMetaClassRow({meta, meta->className(), "KFabroCommonPreviewDlg", {}});
    expectMetaClassRow({&KTemplatePreviewWidget::staticMetaObject, "KTemplatePreviewWidget", "KFabroCommonPreviewDlg", {}});
    expectMetaClassRow(
        {&KCustomFontPreviewWidget::staticMetaObject, "KCustomFontPreviewWidget", "KTemplatePreviewWidget", {}});
    expectMetaClassRow({&KTemplatePreviewWebWidget::staticMetaObject,
                        "KTemplatePreviewWebWidget",
                        "KFabroCommonWebWidget",
                        {{MetaSlot, MetaPrivate, "onLoadedFinished(bool)", "bOk"}}});
    expectMetaClassRow({&KFabroClickableLabel::staticMetaObject, "KFabroClickableLabel", "KLiteClickableLabel", {}});
    expectMetaClassRow({&KxOnlineHoverPreview::staticMetaObject, "KxOnlineHoverPreview", "QObject", {}});
    expectMetaClassRow({&KxFabroTableHoverPreview::staticMetaObject, "KxFabroTableHoverPreview", "KxOnlineHoverPreview", {}});
}

TEST(PreviewMetaObjects, PreviewsAnswerTheirInterfaceByName)
{
    KxChartHoverPreview chart(nullptr);
    KxFabroTableHoverPreview table(nullptr);
    EXPECT_EQ(chart.qt_metacast("IFabroHoverPreviewFunc"), static_cast<IFabroHoverPreviewFunc *>(&chart));
    EXPECT_EQ(table.qt_metacast("IFabroHoverPreviewFunc"), static_cast<IFabroHoverPreviewFunc *>(&table));
    EXPECT_STREQ(chart.metaObject()->className(), "KxOnlineHoverPreview");
}

} // namespace
