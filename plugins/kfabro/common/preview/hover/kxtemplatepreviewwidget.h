// The template popups: the preview is drawn by a small page of the module
// ("templatePreviewWebInfo" tells it the picture's address, or "" when the
// popup hides) in a page widget of page mode -1, so that a preview asked for
// from inside that page is refused.
// Thread-safety: the UI thread.
#pragma once

#include <kfabrocommonpreviewdlg.h>
#include <kfabrocommonwebwidget.h>

class KTemplatePreviewWebWidget : public KFabroCommonWebWidget
{
    Q_OBJECT
public:
    explicit KTemplatePreviewWebWidget(QWidget *parent);

protected:
    void initJsObject() override;
    QWidget *createWaitingWidget() override;

private slots:
    void onLoadedFinished(bool bOk) override;
};

class KTemplatePreviewWidget : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    KTemplatePreviewWidget(QWidget *parent, KFabroCommonPreviewHost *host, const HoverPreviewParam &param);

    void popupPreview(const HoverPreviewParam &param) override;
    void resizeByParam(const HoverPreviewParam &param) override;
    // Layout V1 with the page widget in the image's place.
    void initUi() override;

    KTemplatePreviewWebWidget *webWidget() const { return m_webWidget; }
    // The page's address: the parameter's, else the module's template page.
    QString pageAddress() const;

protected:
    void hideEvent(QHideEvent *event) override;
    // Pushes "templatePreviewWebInfo" with `url` to the page.
    void pushPreviewInfo(const QString &url);
    void showSource(const HoverPreviewParam &param);

    KTemplatePreviewWebWidget *m_webWidget = nullptr;
    QString m_previewPageUrl;
};

class KCustomFontPreviewWidget : public KTemplatePreviewWidget
{
    Q_OBJECT
public:
    using KTemplatePreviewWidget::KTemplatePreviewWidget;
    void popupPreview(const HoverPreviewParam &param) override;
};
