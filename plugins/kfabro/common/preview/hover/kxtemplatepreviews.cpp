// The template kinds' popups.
#include "kxonlinehoverpreview.h"

KFabroCommonPreviewDlg *KxOnlineHoverPreview::createTemplateDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                                   const HoverPreviewParam &param, bool webPage)
{
    if (!webPage)
        return new KFabroCommonPreviewDlg(parent, host, param);
    // The page popup needs the plug-in's page widget.
    delete host;
    return nullptr;
}

KFabroCommonPreviewDlg *KxOnlineHoverPreview::createCustomFontDialog(QWidget *, KFabroCommonPreviewHost *host,
                                                                     const HoverPreviewParam &)
{
    delete host;
    return nullptr;
}
