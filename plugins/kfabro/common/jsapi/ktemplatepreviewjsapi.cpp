/*
 * Narrows the page's widget() to a QWidget, giving null when the cast fails.
 */
#include "ktemplatepreviewjsapi.h"

#include <QWidget>

QWidget *KTemplatePreviewJsApi::relativeMainWindow() const
{
    return qobject_cast<QWidget *>(widget());
}
