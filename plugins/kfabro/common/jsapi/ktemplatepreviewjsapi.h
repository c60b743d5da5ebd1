// The script object of the template preview page: the common script object
// whose popups belong to the page's own widget.
// Thread-safety: the UI thread only.
#pragma once

#include "kfabrocommonjsapi.h"

class KTemplatePreviewJsApi : public KFabroCommonJsApi
{
    Q_OBJECT
public:
    using KFabroCommonJsApi::KFabroCommonJsApi;

    // The page's widget; null once it is gone.
    QWidget *relativeMainWindow() const override;
};
