#include "kxtemplatepreviewwidget.h"

#include "kxonlinehoverpreview.h"

#include <ktemplatepreviewjsapi.h>
#include <kxmoduleinfo.h>
#include <kxwaitingwidget.h>
#include <kzolqstyle.h>

#include <QFontMetrics>
#include <QJsonDocument>
#include <QLabel>
#include <QUrl>

// ---- KTemplatePreviewWebWidget ----

KTemplatePreviewWebWidget::KTemplatePreviewWebWidget(QWidget *parent)
    : KFabroCommonWebWidget(parent, KSKeletonWaitWidgetType(0), QStringLiteral("templatePreview"), -1)
{}

void KTemplatePreviewWebWidget::initJsObject()
{
    auto *api = new KTemplatePreviewJsApi(container()->runner(), this);
    connect(api, &KFabroCommonJsApi::webPageInitialed, this, &KFabroCommonWebWidget::showWebWidget);
    setJsObject(api);
}

QWidget *KTemplatePreviewWebWidget::createWaitingWidget()
{
    return new KxWaitingWidget(this, 1, QSize(80, 80));
}

void KTemplatePreviewWebWidget::onLoadedFinished(bool bOk)
{
    KFabroCommonWebWidget::onLoadedFinished(bOk);
}

// ---- KTemplatePreviewWidget ----

KTemplatePreviewWidget::KTemplatePreviewWidget(QWidget *parent, KFabroCommonPreviewHost *host,
                                               const HoverPreviewParam &param)
    : KFabroCommonPreviewDlg(parent, host, param), m_previewPageUrl(param.previewPageUrl)
{}

QString KTemplatePreviewWidget::pageAddress() const
{
    if (!m_previewPageUrl.isEmpty())
        return QUrl(m_previewPageUrl, QUrl::TolerantMode).toString();
    // The module's own page: a file address however the platform writes paths.
    return QUrl::fromLocalFile(KxModuleInfo::instance()->moduleDir() + QStringLiteral("/mui/default/res/index.html"))
        .toString();
}

void KTemplatePreviewWidget::initUi()
{
    if (m_layoutBuilt)
        return;
    if (!m_webWidget)
        m_webWidget = new KTemplatePreviewWebWidget(this);
    m_webWidget->init(pageAddress(), QStringLiteral("imgPreviewWebWidget"), true, CefWebViewJSApiDefault);
    m_webWidget->installEventFilter(this);
    m_webWidget->setFixedSize(m_imageSize);
    buildLayoutV1(m_webWidget);
}

void KTemplatePreviewWidget::resizeByParam(const HoverPreviewParam &param)
{
    m_imageSize = param.imageSize;
    m_dialogSize = param.dialogSize;
    if (m_webWidget)
        m_webWidget->setFixedSize(m_imageSize);
    setFixedSize(m_dialogSize);
}

void KTemplatePreviewWidget::pushPreviewInfo(const QString &url)
{
    if (!m_webWidget)
        return;
    const QVariantMap info{{QStringLiteral("callstatus"), QStringLiteral("ok")}, {QStringLiteral("result"), url}};
    m_webWidget->callbackToJSWhenReady(QStringLiteral("templatePreviewWebInfo"),
                                       QString::fromUtf8(QJsonDocument::fromVariant(info).toJson(QJsonDocument::Compact)),
                                       true);
}

void KTemplatePreviewWidget::showSource(const HoverPreviewParam &param)
{
    if (!m_sourceLabel)
        return;
    if (param.bUserRes)
        m_sourceLabel->setText(param.userResText);
    else if (!param.source.isEmpty())
        m_sourceLabel->setText(QStringLiteral("%1 / ").arg(param.source));
}

void KTemplatePreviewWidget::popupPreview(const HoverPreviewParam &param)
{
    if (!hostAllowsShow(param))
        return;
    initUi();
    setImgId(param.id);
    if (m_picIdLabel) {
        const QString text = QStringLiteral("ID") + m_imgId;
        m_picIdLabel->setContentWidth(QFontMetrics(m_picIdLabel->font()).horizontalAdvance(text) +
                                      static_cast<int>(KZOLQStyle::dpiScaled(16)));
        m_picIdLabel->setText(text);
    }
    showSource(param);
    updateLabelsVisible();
    pushPreviewInfo(param.url);
    if ((m_placementMode == 0 || m_placementMode == 3) && placeByMode(m_placementMode, param.alignTop))
        show();
    if (!param.title.isEmpty())
        setTitle(param.title);
}

void KTemplatePreviewWidget::hideEvent(QHideEvent *event)
{
    pushPreviewInfo(QString());
    KFabroCommonPreviewDlg::hideEvent(event);
}

// ---- KCustomFontPreviewWidget ----

void KCustomFontPreviewWidget::popupPreview(const HoverPreviewParam &param)
{
    if (!hostAllowsShow(param))
        return;
    initUi();
    if (m_picIdLabel)
        m_picIdLabel->hide();
    showSource(param);
    pushPreviewInfo(param.url);
    if ((m_placementMode == 0 || m_placementMode == 1) && placeByMode(m_placementMode, param.alignTop))
        show();
    if (!param.title.isEmpty())
        setTitle(param.title);
}

// ---- the template kinds' popups ----

KFabroCommonPreviewDlg *KxOnlineHoverPreview::createTemplateDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                                   const HoverPreviewParam &param, bool webPage)
{
    if (webPage)
        return new KTemplatePreviewWidget(parent, host, param);
    return new KFabroCommonPreviewDlg(parent, host, param);
}

KFabroCommonPreviewDlg *KxOnlineHoverPreview::createCustomFontDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                                     const HoverPreviewParam &param)
{
    return new KCustomFontPreviewWidget(parent, host, param);
}
