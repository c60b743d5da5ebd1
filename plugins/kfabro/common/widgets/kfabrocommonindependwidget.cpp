#include "kfabrocommonindependwidget.h"

#include "kfabrocommonhelper.h"
#include "kfabrocommonwebwidget.h"

#include <kpopupwidget.h>
#include <kxonlinewidget.h>
#include <kxwebviewcontainer.h>

#include <QUrl>
#include <QVariant>

KFabroCommonIndependWidget::KFabroCommonIndependWidget(QWidget *parent) : QWidget(parent) {}

QWidget *KFabroCommonIndependWidget::hostedPage()
{
    if (m_firstChild)
        return m_firstChild.data();
    m_firstChild = findChild<QWidget *>();
    return m_firstChild.data();
}

void KFabroCommonIndependWidget::onUpdateWidgetSize()
{
    if (!m_content)
        return;
    if (m_content->property("handleUpdateSize").toBool()) {
        resize(m_content->sizeHint());
        return;
    }
    QSize size = m_content->sizeHint();
    if (size.isEmpty() || size.isNull() || !size.isValid())
        size = m_content->size();
    if (size.width() <= 0 || size.height() <= 0) {
        resize(m_content->sizeHint());
        return;
    }
    setFixedSize(size);
    for (QWidget *at = this; at; at = at->parentWidget()) {
        if (auto *online = qobject_cast<KxOnlineWidget *>(at)) {
            if (online->parentWidget())
                online->setFixedSize(size);
            break;
        }
    }
}

void KFabroCommonIndependWidget::onPopupQuit()
{
    setParent(nullptr);
    hide();
    m_inPopup = false;
}

void KFabroCommonIndependWidget::onBackGround()
{
    m_reloadedInBackground = true;
    auto *page = qobject_cast<KFabroCommonWebWidget *>(hostedPage());
    KxWebViewContainer *view = page ? page->findChild<KxWebViewContainer *>() : nullptr;
    if (!view)
        return;
    view->setFocusPolicy(Qt::TabFocus);
    // The preload page is a file of the core add-on (or about:blank): as a
    // file: address the host's origin rule knows it as one of the module's pages.
    const QString preload = cefPreloadPageUrl();
    view->load(preload == QLatin1String("about:blank") ? preload : QUrl::fromLocalFile(preload).toString());
    page->m_errorPageShown = false;
    page->m_scriptReady = false;
    page->showLoadingView();
}

void KFabroCommonIndependWidget::ensureWindowOrder()
{
    for (QWidget *at = parentWidget(); at; at = at->parentWidget()) {
        if (auto *popup = qobject_cast<KPopupWidget *>(at)) {
            // Raising stands for SetWindowPos(HWND_TOP, no move, size or
            // activation); Qt here has no input-method refresh to ask for.
            if (popup->window()->windowHandle())
                popup->window()->raise();
            return;
        }
    }
}
