/*
 * Answers a page's request for a hover preview by parsing its arguments, finding or creating the
 * popup for the main window, and showing it. show() unpacks the call and showPreview() runs the
 * steps in order: shared fields, the kind's parser, initHoverPreviewDlg, host widget, popup.
 * Popups are cached by native window id and reused, so title and similar settings are applied
 * again on reuse. The kinds differ mainly in the dialog class they create and in how they key the
 * cache; the text box keeps two popups and its own show and hide path.
 */
#include "kxonlinehoverpreview.h"

#include "kxhoverpreviewdialogs.h"
#include "kxhoverpreviewhandler.h"

#include <kfabrobatchdownload.h>
#include <kfabrocommonjsapi.h>
#include <kfabrocommonjsapipreviewhost.h>
#include <kxapplication.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>
#include <QJsonValue>

namespace {

QString textOr(const QVariantMap &args, const char *key, const QString &fallback)
{
    const QLatin1String name(key);
    return args.contains(name) ? args.value(name).toString() : fallback;
}

bool isPresentationApp()
{
    return QCoreApplication::applicationName().toLower() == QLatin1String("vyp");
}

} // namespace

KxOnlineHoverPreview::KxOnlineHoverPreview(QObject *parent) : QObject(parent) {}

KxOnlineHoverPreview::~KxOnlineHoverPreview()
{
    // Popups without a parent window are this preview's own: nothing else
    // would delete them before the module goes.
    for (const QPointer<KFabroCommonPreviewDlg> &popup : qAsConst(m_parentless)) {
        // The entry is null when the popup has already been deleted. One that has gained a parent
        // since is left to that parent, which avoids deleting it twice.
        if (popup && !popup->parent())
            delete popup.data();
    }
}

// Mode 0 gives 1, mode 2 gives 0 and an unknown mode gives 4. A placementMode of 2 also means that
// the popup is created without a parent.
int KxOnlineHoverPreview::placementForPageMode(int pageMode)
{
    switch (pageMode) {
    case 0:
        return 1;
    case 1:
    case 3:
    case 4:
        return 2;
    case 2:
        return 0;
    case 5:
        return 3;
    default:
        return 4;
    }
}

// Null when the handler is absent or of another class, so callers must test the result.
KxHoverPreviewHandler *KxOnlineHoverPreview::hoverHandler() const
{
    return qobject_cast<KxHoverPreviewHandler *>(m_handler.data());
}

QWidget *KxOnlineHoverPreview::relativeWidget() const
{
    KxHoverPreviewHandler *handler = hoverHandler();
    return handler ? handler->relativeWidget() : nullptr;
}

QWidget *KxOnlineHoverPreview::relativeMainWindow() const
{
    QWidget *widget = relativeWidget();
    return widget ? KxApplication::findRelativeMainWindowX(widget) : nullptr;
}

// mainWindow must not be null. Each native window has its own id, which gives each main window its
// own popup.
QString KxOnlineHoverPreview::windowKey(QWidget *mainWindow)
{
    return QString::number(quint64(mainWindow->effectiveWinId()));
}

// Null when there is no handler or its script object is of another class; createDialog is then
// given a null host. It is called only when no cached popup is found, not on each hover.
KFabroCommonPreviewHost *KxOnlineHoverPreview::makeHost() const
{
    KxHoverPreviewHandler *handler = hoverHandler();
    auto *api = handler ? qobject_cast<KFabroCommonJsApi *>(handler->jsObject()) : nullptr;
    return api ? new KFabroCommonJsApiPreviewHost(relativeWidget(), api) : nullptr;
}

KFabroCommonPreviewDlg *KxOnlineHoverPreview::cachedDialog(const QString &key)
{
    const auto found = m_dialogCache.find(key);
    if (found == m_dialogCache.end())
        return nullptr;
    // The cache holds guarded pointers, so a popup deleted elsewhere reads as null here instead of
    // dangling.
    if (found.value())
        return found.value().data();
    // Its popup has gone (with a window, or closed): the window gets a new one.
    m_dialogCache.erase(found);
    return nullptr;
}

KFabroCommonPreviewDlg *KxOnlineHoverPreview::rememberDialog(const QString &key, KFabroCommonPreviewDlg *dialog)
{
    // A failed creation is not cached, so the next hover tries again.
    if (!dialog)
        return nullptr;
    m_dialogCache.insert(key, dialog);
    // A popup with a parent is deleted along with it; the others are listed for the destructor.
    if (!dialog->parent())
        m_parentless.append(dialog);
    return dialog;
}

// The kinds below supply their own dialog classes at this point, while lookup, caching and
// ownership stay in prepareDialog and rememberDialog.
KFabroCommonPreviewDlg *KxOnlineHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                           const HoverPreviewParam &param)
{
    return new KFabroCommonPreviewDlg(parent, host, param);
}

void KxOnlineHoverPreview::prepareDialog(const HoverPreviewParam &param, bool withFallbackTitle,
                                         bool withBackground)
{
    // Cleared first so that an early return leaves no popup of an earlier window behind;
    // showPreview then finds nothing to show.
    m_dialog.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    if (!mainWindow)
        return;
    const QString key = windowKey(mainWindow);
    KFabroCommonPreviewDlg *dialog = cachedDialog(key);
    if (!dialog) {
        // The placement counts only at creation: a cached popup keeps the parent it was given.
        QWidget *parent = param.placementMode == 2 ? nullptr : mainWindow;
        dialog = rememberDialog(key, createDialog(parent, makeHost(), param));
    }
    m_dialog = dialog;
    if (!m_dialog)
        return;
    // showPreview already fills in a missing title, so this fallback matters when the page or the
    // parser left an empty one.
    if (withFallbackTitle)
        m_dialog->setTitle(param.title.isEmpty() ? translated("Image Preview") : param.title);
    else
        m_dialog->setTitle(param.title);
    if (withBackground)
        m_dialog->setShowPreviewBackground(param.showPreviewBackground);
}

void KxOnlineHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    prepareDialog(param, true, true);
}

KFabroCommonPreviewDlg *KxOnlineHoverPreview::previewDlg()
{
    return m_dialog.data();
}

void KxOnlineHoverPreview::show(KxWebViewJSContext &context)
{
    QString errorMsg;
    // The page gives its arguments at the top level of the call or inside a
    // "params" object of them.
    const QVariantMap args = context.convertToMap();
    const QVariantMap nested = args.value(QStringLiteral("params")).toMap();
    // A "params" value that is absent, empty or not a map converts to an empty map, and the top
    // level is used instead.
    const QVariantMap params = nested.isEmpty() ? args : nested;
    bool ok = false;
    if (params.isEmpty())
        errorMsg = QStringLiteral("input json invalid");
    else
        ok = showPreview(params, errorMsg);
    context.reply().insert(QStringLiteral("callstatus"), ok ? QStringLiteral("ok") : QStringLiteral("error"));
    // Written on success too, when it is normally empty. It can also be empty on an error, since
    // some parsers fail without a text.
    context.reply().insert(QStringLiteral("errormsg"), errorMsg);
}

bool KxOnlineHoverPreview::showPreview(const QVariantMap &params, QString &errorMsg)
{
    // While a popup is up, a further request is reported as ok but changes nothing, not even the
    // picture.
    if (m_dialog && m_dialog->isVisible())
        return true;
    HoverPreviewParam param;
    // The shared fields go in before the parser runs, because some parsers read bUserRes and
    // others replace the title.
    param.title = textOr(params, "title", translated("Image Preview"));
    param.appType = textOr(params, "appType", QLatin1String(""));
    param.bUserRes = params.value(QStringLiteral("bUserRes")).toBool();
    param.userResText = textOr(params, "userResText", translated("Personal Resource"));
    if (!getHoverPreviewParam(params, param, errorMsg))
        return false;
    initHoverPreviewDlg(param);
    // Having no popup, for instance because no main window was found, is not reported to the page
    // as an error.
    if (!m_dialog)
        return true;
    KxHoverPreviewHandler *handler = hoverHandler();
    if (handler) {
        if (QWidget *widget = handler->relativeWidget()) {
            const int mode = handler->pageMode();
            if (mode == -1)
                return false;
            // The placement passed here comes from the current page mode, not from
            // param.placementMode, and is renewed for a reused popup before it is shown.
            m_dialog->setHostWidget(widget, placementForPageMode(mode));
        }
    }
    m_dialog->popupPreview(param);
    return true;
}

// As long as this is false, hidePreview hides the popup without holding it open for the cursor.
bool KxOnlineHoverPreview::isCursorOnPreview()
{
    return false;
}

void KxOnlineHoverPreview::hidePreview()
{
    if (!isCursorOnPreview() && m_dialog)
        m_dialog->hide();
}

void KxOnlineHoverPreview::hide()
{
    hidePreview();
}

void KxOnlineHoverPreview::setHandler(QObject *handler)
{
    m_handler = handler;
}

bool KxOnlineHoverPreview::isVisible()
{
    return m_dialog && m_dialog->isVisible();
}

// ---- per kind ----

KFabroCommonPreviewDlg *KxFontHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                         const HoverPreviewParam &param)
{
    return new KFontPreviewWidget(parent, host, param);
}

// Finds or creates the popup as prepareDialog does, but sets neither title nor background on it.
void KxFontHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    m_dialog.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    if (!mainWindow)
        return;
    const QString key = windowKey(mainWindow);
    KFabroCommonPreviewDlg *dialog = cachedDialog(key);
    if (!dialog)
        dialog = rememberDialog(key, createDialog(param.placementMode == 2 ? nullptr : mainWindow, makeHost(), param));
    m_dialog = dialog;
}

KFabroCommonPreviewDlg *KxIconHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                         const HoverPreviewParam &param)
{
    return new KFabroIconPreviewDlg(parent, host, param);
}

void KxIconHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    prepareDialog(param, false, true);
}

KFabroCommonPreviewDlg *KxPictureMaskHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                                const HoverPreviewParam &param)
{
    auto *dialog = new KPicMaskPreviewDlg(parent, host, param);
    // Connected at creation, which happens once per cached popup, so reuse does not add a second
    // connection. Qt drops the connection when the dialog is destroyed.
    connect(KFabroBatchDownloadMgr::instance(), &KFabroBatchDownloadMgr::downloadSuccess, dialog,
            &KPicMaskPreviewDlg::onResDownloadSuccess);
    return dialog;
}

void KxPictureMaskHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    // The title is used as it stands, and the background flag is not passed on in this step.
    prepareDialog(param, false, false);
}

KFabroCommonPreviewDlg *KxFabroTableHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                               const HoverPreviewParam &param)
{
    return new KFabroTablePreviewDlg(parent, host, param);
}

void KxFabroTableHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    prepareDialog(param, false, true);
}

KFabroCommonPreviewDlg *KxToSmartArtHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                               const HoverPreviewParam &param)
{
    return new KFabroTxToDgmPreviewDlg(parent, host, param);
}

void KxToSmartArtHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    prepareDialog(param, false, true);
}

KFabroCommonPreviewDlg *KxRivovedizHoverPreview::createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                              const HoverPreviewParam &param)
{
    return new KRivovedizPreviewWidget(parent, host, param);
}

void KxRivovedizHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    prepareDialog(param, true, true);
}

QString KxTemplateHoverPreview::appKey(const QString &appType)
{
    for (const char *known : {"zolq", "qir", "vyp"}) {
        if (appType == QLatin1String(known))
            return appType;
    }
    // Unknown app types share the empty key, and so one popup per window.
    return QString();
}

void KxTemplateHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    m_dialog.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    if (!mainWindow)
        return;
    // Window 1234 with "vyp" gives "1234_vyp", so app types with different dialog sizes do not
    // share a popup.
    const QString key = QStringLiteral("%1_%2").arg(windowKey(mainWindow), appKey(param.appType));
    if (KFabroCommonPreviewDlg *dialog = cachedDialog(key)) {
        m_dialog = dialog;
        // Needed even under the same key, because "vyp" has a low size for slides and a tall one
        // for the rest.
        dialog->resizeByParam(param);
        return;
    }
    QWidget *parent = param.placementMode == 2 ? nullptr : mainWindow;
    m_dialog = rememberDialog(key, createTemplateDialog(parent, makeHost(), param, param.appType == QLatin1String("vyp")));
}

void KxSmartTemplateHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    m_dialog.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    // Without a main window, or in another application, m_dialog stays empty and showPreview shows
    // nothing.
    if (!mainWindow || !isPresentationApp())
        return;
    const QString key = windowKey(mainWindow);
    KFabroCommonPreviewDlg *dialog = cachedDialog(key);
    if (!dialog)
        dialog = rememberDialog(
            key, createTemplateDialog(param.placementMode == 2 ? nullptr : mainWindow, makeHost(), param, true));
    m_dialog = dialog;
}

void KxCustomFontHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    m_dialog.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    if (!mainWindow || !isPresentationApp())
        return;
    const QString key = windowKey(mainWindow);
    KFabroCommonPreviewDlg *dialog = cachedDialog(key);
    // The custom font dialog is created only on a cache miss; later hovers in the same window
    // reuse it.
    if (!dialog)
        dialog = rememberDialog(
            key, createCustomFontDialog(param.placementMode == 2 ? nullptr : mainWindow, makeHost(), param));
    m_dialog = dialog;
}

void KxTextBoxHoverPreview::initHoverPreviewDlg(HoverPreviewParam param)
{
    // A reference, so that clearing and assigning below act on the member for this orientation and
    // leave the other alone.
    QPointer<KFabroCommonPreviewDlg> &member = param.horizontal ? m_horizontalDialog : m_verticalDialog;
    member.clear();
    QWidget *mainWindow = m_handler ? relativeMainWindow() : nullptr;
    if (!mainWindow)
        return;
    // The last digit keeps the two orientations apart: window 1234 gives "12341" for the wide
    // popup and "12340" for the upright one.
    const QString key = windowKey(mainWindow) + (param.horizontal ? QLatin1Char('1') : QLatin1Char('0'));
    KFabroCommonPreviewDlg *dialog = cachedDialog(key);
    if (!dialog)
        dialog = rememberDialog(key, createDialog(param.placementMode == 2 ? nullptr : mainWindow, makeHost(), param));
    member = dialog;
}

// Replaces the base sequence: there is no early return for a visible popup, no reading of the
// shared fields and no host widget step. The popup is taken from the member that
// initHoverPreviewDlg has just set.
bool KxTextBoxHoverPreview::showPreview(const QVariantMap &params, QString &errorMsg)
{
    HoverPreviewParam param;
    if (!getHoverPreviewParam(params, param, errorMsg))
        return false;
    initHoverPreviewDlg(param);
    if (KFabroCommonPreviewDlg *dialog = param.horizontal ? m_horizontalDialog.data() : m_verticalDialog.data())
        dialog->popupPreview(param);
    return true;
}

// Either orientation may be showing, so both are hidden, without asking isCursorOnPreview.
void KxTextBoxHoverPreview::hide()
{
    if (m_horizontalDialog)
        m_horizontalDialog->hide();
    if (m_verticalDialog)
        m_verticalDialog->hide();
}
