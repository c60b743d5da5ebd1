// The script object's hover-preview methods and the popups' host over it.
#include "kfabrocommonjsapi.h"
#include "kfabrocommonjsapipreviewhost.h"

#include <kfabrocommonhelper.h>
#include <kfabrosharedmemory.h>
#include <kxapphelpers.h>
#include <kxmoduleinfo.h>

#include <kxapplication.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>
#include <QCursor>
#include <QWidget>

namespace {

// The setting's key, shared by the method that writes it and the one that reads it; both must use
// the same text.
const QString kPreviewIdVisible = QStringLiteral("previewIdVisible");

// Returned by reference so that setEmbeddingQuery can assign through it. The pointer starts as
// null.
fabro::detail::EmbeddingQuery &embeddingQuery()
{
    static fabro::detail::EmbeddingQuery query = nullptr;
    return query;
}

// The embedding of the first page widget among `start` and its parents.
bool findEmbedding(const QObject *start, bool *embedding)
{
    // The query is read once, before the walk. With none set the loop body never runs, the result
    // is false and `*embedding` keeps the caller's value.
    const fabro::detail::EmbeddingQuery query = embeddingQuery();
    for (const QObject *at = start; at && query; at = at->parent()) {
        if (query(at, embedding))
            return true;
    }
    return false;
}

} // namespace

// Replaces the query used by later getPopupWidgetStatus calls; null switches the lookup off, and
// the status then reports no embedding.
void fabro::detail::setEmbeddingQuery(EmbeddingQuery query)
{
    embeddingQuery() = query;
}

QString hoverPreviewWindowCheck(const QObject *object, const QObject *widget)
{
    if (!activeDocument())
        return QStringLiteral("no active");
    // The widget is consulted only when the object itself leads to no main window.
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(object);
    if (!window && widget)
        window = KxApplication::findRelativeMainWindowX(widget);
    if (!window || window != KxApplication::currentMainWindow())
        return QStringLiteral("no current active");
    return QString();
}

// ---- KFabroCommonJsApiPreviewHost ----

KFabroCommonJsApiPreviewHost::KFabroCommonJsApiPreviewHost(QObject *target, KFabroCommonJsApi *api)
    : m_target(target), m_api(api)
{}

// Both pointers turn null when their objects are destroyed, so a lost target falls back to the
// page widget and a lost script object to null.
QObject *KFabroCommonJsApiPreviewHost::hostWidget()
{
    if (m_target)
        return m_target.data();
    return m_api ? m_api->pageWidget() : nullptr;
}

// A popup may ask after the script object is gone; the module's name then stands in for the
// object's own.
QString KFabroCommonJsApiPreviewHost::pluginName()
{
    return m_api ? m_api->pluginName() : KxModuleInfo::instance()->moduleName();
}

// Leads to hideHoverPreviews, so one popup's report of hiding takes down the other popup as well.
void KFabroCommonJsApiPreviewHost::onPreviewHidden()
{
    if (m_api)
        m_api->onPreviewHidden();
}

void KFabroCommonJsApiPreviewHost::callbackToJS(const QString &callback, const QString &result, bool flag)
{
    if (m_api)
        m_api->callbackToJS(callback, result, flag);
}

// ---- the script object's preview methods ----

QString KFabroCommonJsApi::pluginName() const
{
    return QStringLiteral("fabro");
}

void KFabroCommonJsApi::onPreviewHidden()
{
    hideHoverPreviews();
}

// Runs once per request: showHoverPreview sets the flag, the first call here clears it, and
// further calls return at once until the next request. Each popup that exists is reported to the
// page by its image id.
void KFabroCommonJsApi::hideHoverPreviews()
{
    if (!m_previewRequested)
        return;
    // Cleared before any popup is hidden. If hide() reports back through the host's
    // onPreviewHidden, that nested call finds the flag down and returns, so the page gets no
    // second round of pushes.
    m_previewRequested = false;
    // Copies: a push may reach code that drops the popups.
    const QList<QPointer<KFabroCommonPreviewDlg>> popups{m_firstPopup, m_secondPopup};
    // The push to the page may also destroy this object; the loop tests `self` before touching a
    // member again.
    QPointer<KFabroCommonJsApi> self(this);
    for (const QPointer<KFabroCommonPreviewDlg> &popup : popups) {
        if (!popup || !self)
            continue;
        popup->hide();
        QVariantMap result;
        result.insert(QStringLiteral("id"), popup->getImgId());
        callbackToJS(QStringLiteral("hiddenPreview"), formatResult(QVariant(result)), true);
    }
}

// This implementation accepts no arguments, so a showHoverPreview call that reaches it ends with
// "param is wrong".
bool KFabroCommonJsApi::getHoverPreviewParam(QVariantMap, HoverPreviewParam &)
{
    return false;
}

// Makes at most one living popup for each orientation: horizontal uses the first, anything else
// the second. An existing popup keeps the parent, title and background it was made with, even if
// `param` now differs.
void KFabroCommonJsApi::initHoverPreviewDlg(HoverPreviewParam param)
{
    // A reference to the member, so the assignment below stores the new popup in the object.
    QPointer<KFabroCommonPreviewDlg> &popup = param.horizontal ? m_firstPopup : m_secondPopup;
    if (popup)
        return;
    // The parent is looked for from the script object, then from its widget, and last taken from
    // the current main window.
    QWidget *parent = KxApplication::findRelativeMainWindowX(this);
    if (!parent && m_widget)
        parent = KxApplication::findRelativeMainWindowX(m_widget.data());
    if (!parent)
        parent = KxApplication::currentMainWindow();
    // Placement mode 2 overrides the search above and makes the popup without a parent.
    if (param.placementMode == 2)
        parent = nullptr;
    auto *host = new KFabroCommonJsApiPreviewHost(m_widget.data(), this);
    popup = new KFabroCommonPreviewDlg(parent, host, param);
    popup->setTitle(param.title);
    popup->setShowPreviewBackground(param.showPreviewBackground);
}

// The checks go from window to arguments to cursor, and the first that fails sets the error and
// ends the call. A popup is created or shown only after they have passed.
void KFabroCommonJsApi::showHoverPreview(KxWebViewJSContext &context)
{
    const QString refused = hoverPreviewWindowCheck(this, m_widget.data());
    if (!refused.isEmpty()) {
        setScriptCallError(context, refused);
        return;
    }
    const QVariantMap args = parseContextArgs(context);
    if (args.isEmpty()) {
        setScriptCallError(context, QStringLiteral("input json invalid"));
        return;
    }
    m_previewRequested = true;
    HoverPreviewParam param;
    if (!getHoverPreviewParam(args, param)) {
        setScriptCallError(context, QStringLiteral("param is wrong"));
        return;
    }
    // The cursor may have left the page by the time the call arrives. A widget at global (100,
    // 200) of size 300 by 400 covers x 100 to 399, so a cursor at x 400 is refused. Without a
    // living QWidget the test is skipped.
    if (auto *widget = qobject_cast<QWidget *>(m_widget.data())) {
        const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (!onScreen.contains(QCursor::pos())) {
            setScriptCallError(context, QStringLiteral("no right pos"));
            return;
        }
    }
    initHoverPreviewDlg(param);
    // The popup may be one kept from an earlier call, so the new parameters are handed to it again
    // here.
    if (KFabroCommonPreviewDlg *popup = param.horizontal ? m_firstPopup.data() : m_secondPopup.data())
        popup->popupPreview(param);
    context.reply().insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    context.reply().insert(QStringLiteral("errormsg"), QString());
}

// Unlike hideHoverPreviews, this sends no "hiddenPreview" push itself. The flag goes down first,
// so a report of hiding that comes back through the host does nothing either.
void KFabroCommonJsApi::hideHoverPreview(KxWebViewJSContext &)
{
    m_previewRequested = false;
    if (m_firstPopup)
        m_firstPopup->hide();
    if (m_secondPopup)
        m_secondPopup->hide();
}

// Applies the same window check that showHoverPreview starts with, and answers with the texts
// "true" or "false", not with a boolean.
void KFabroCommonJsApi::getHoverPreviewStatus(KxWebViewJSContext &context)
{
    const bool allowed = hoverPreviewWindowCheck(this, m_widget.data()).isEmpty();
    context.reply().insert(QStringLiteral("result"), allowed ? QStringLiteral("true") : QStringLiteral("false"));
}

void KFabroCommonJsApi::setPreviewIdVisible(KxWebViewJSContext &context)
{
    // A missing "visible" converts to false and is stored as "0".
    const bool visible = parseContextArgs(context).value(QStringLiteral("visible")).toBool();
    writePluginSettingValue(ownerName(), kPreviewIdVisible, visible ? QStringLiteral("1") : QStringLiteral("0"),
                            true);
    QVariantMap result;
    result.insert(QStringLiteral("status"), QStringLiteral("ok"));
    setResult(context, result);
}

void KFabroCommonJsApi::getPreviewIdVisible(KxWebViewJSContext &context)
{
    // The reply holds a boolean: only the stored text "1" gives true.
    QVariantMap result;
    result.insert(QStringLiteral("visible"),
                  readPluginSettingValue(ownerName(), kPreviewIdVisible, true) == QLatin1String("1"));
    setResult(context, result);
}

void KFabroCommonJsApi::getPopupWidgetStatus(KxWebViewJSContext &context)
{
    // The script object has no parent here: the widget it was made for
    // continues the walk.
    bool embedding = false;
    // The second walk runs only when the first met no page widget. If both fail, the initial false
    // is the answer.
    if (!findEmbedding(this, &embedding))
        findEmbedding(m_widget.data(), &embedding);
    QVariantMap result;
    result.insert(QStringLiteral("embeding"), embedding);
    result.insert(QStringLiteral("callstatus"), QStringLiteral("ok"));
    setResult(context, result);
}

void KFabroCommonJsApi::isSupportPreviewIdChange(KxWebViewJSContext &context)
{
    // The key starts with the lower-cased application name: "Demo" gives "demo_previewId". Any
    // shared value other than "true" counts as not supported.
    const QString key = QStringLiteral("%1_previewId").arg(QCoreApplication::applicationName().toLower());
    QVariantMap result;
    result.insert(QStringLiteral("res"),
                  getFabroSharedMemoryValue(QStringLiteral("kfabrocore"), key) == QLatin1String("true"));
    setResult(context, result);
}
