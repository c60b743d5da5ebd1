/*
 * Connects a page's script calls to the preview objects. The handler checks the window where
 * needed, turns the call's resource type into a kind number and asks the manager for that kind's
 * preview, which does the showing and hiding. The manager creates previews on demand through the
 * factory filled by the static items below, and keeps them for all pages. Pages therefore share
 * one preview per kind, and a show call first has to name the handler it comes from.
 */
#include "kxhoverpreviewhandler.h"

#include "kxonlinehoverpreview.h"

#include <kfabrocommonjsapi.h>
#include <kfabrocommonjsapipreviewhost.h>
#include <kfabrocommonwebwidget.h>
#include <kfabrojsapisubhandlers.h>
#include <kxfabrocore.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>

namespace {

// The preview classes by kind number; the kinds 5 (sound), 14 (placing
// pictures) and 15 (video) have none.
const KxHoverPreviewItem<KxChartHoverPreview> chartItem(QString::number(0));
// The key must be the plain decimal text of the kind, since getPreview() builds its lookup key
// with QString::number() too.
const KxHoverPreviewItem<KxSmartGraphHoverPreview> smartGraphItem(QString::number(1));
const KxHoverPreviewItem<KxFontHoverPreview> fontItem(QString::number(2));
const KxHoverPreviewItem<KxIconHoverPreview> iconItem(QString::number(3));
const KxHoverPreviewItem<KxPictureHoverPreview> pictureItem(QString::number(4));
const KxHoverPreviewItem<KxTextBoxHoverPreview> textBoxItem(QString::number(6));
const KxHoverPreviewItem<KxWordArtHoverPreview> wordArtItem(QString::number(7));
const KxHoverPreviewItem<KxTemplateHoverPreview> templateItem(QString::number(8));
const KxHoverPreviewItem<KxSmartTemplateHoverPreview> smartTemplateItem(QString::number(9));
const KxHoverPreviewItem<KxPictureFrameHoverPreview> pictureFrameItem(QString::number(10));
const KxHoverPreviewItem<KxPictureMaskHoverPreview> pictureMaskItem(QString::number(11));
const KxHoverPreviewItem<KxFabroTableHoverPreview> tableItem(QString::number(12));
const KxHoverPreviewItem<KxDataReportHoverPreview> dataReportItem(QString::number(13));
const KxHoverPreviewItem<KxResumeHoverPreview> resumeItem(QString::number(16));
const KxHoverPreviewItem<KxCustomFontHoverPreview> customFontItem(QString::number(17));
const KxHoverPreviewItem<KxRivovedizHoverPreview> rivovedizItem(QString::number(18));
const KxHoverPreviewItem<KxOnlineBulletHoverPreview> bulletItem(QString::number(19));
const KxHoverPreviewItem<KxToSmartArtHoverPreview> toSmartArtItem(QString::number(20));
const KxHoverPreviewItem<KxOnlineProcessOnHoverPreview> processOnItem(QString::number(21));

const KFabroJsApiSubHandlerItem<KxHoverPreviewHandler> handlerItem(QStringLiteral("common.hoverhandler"));

} // namespace

// ---- KxHoverPreviewHandler ----

KxHoverPreviewHandler::KxHoverPreviewHandler(QObject *parent, KxWebViewAsynJSObject *jsObject)
    : KxWebViewJSApiHandler(parent, jsObject)
{}

// Null when the script object is of another type or its page is not a widget; pageMode() then
// answers -1.
QWidget *KxHoverPreviewHandler::relativeWidget() const
{
    auto *api = qobject_cast<KFabroCommonJsApi *>(jsObject());
    return api ? qobject_cast<QWidget *>(api->pageWidget()) : nullptr;
}

int KxHoverPreviewHandler::pageMode() const
{
    auto *page = qobject_cast<KFabroCommonWebWidget *>(relativeWidget());
    return page ? page->pageMode() : -1;
}

QString KxHoverPreviewHandler::windowCheck() const
{
    return hoverPreviewWindowCheck(this, relativeWidget());
}

IFabroHoverPreviewFunc *KxHoverPreviewHandler::previewOf(const KxWebViewJSContext &context) const
{
    QString resType = parseContextArgs(context).value(QStringLiteral("resType")).toString();
    // A group of shapes is previewed as a picture.
    if (resType == QLatin1String("groupshape"))
        resType = QStringLiteral("pictures");
    // The alias has to be replaced before this lookup, so a group shape shares the preview object
    // of the pictures.
    return KxHoverPreviewMgr::instance()->getPreview(fabro::resourceTypeFromName(resType));
}

void KxHoverPreviewHandler::showHoverPreview(KxWebViewJSContext &context)
{
    // Checked before the preview is looked up, so a refused call neither creates a preview nor
    // changes the handler of an existing one.
    const QString refused = windowCheck();
    if (!refused.isEmpty()) {
        setScriptCallError(context, refused);
        return;
    }
    IFabroHoverPreviewFunc *preview = previewOf(context);
    if (!preview)
        return;
    // Set before show(), so that the preview works for the page that is calling now and not for
    // the one before.
    preview->setHandler(this);
    preview->show(context);
}

// Reports success from the visibility after hiding, not from the call itself. An unknown kind
// leaves the reply without "success".
void KxHoverPreviewHandler::hideHoverPreview(KxWebViewJSContext &context)
{
    IFabroHoverPreviewFunc *preview = previewOf(context);
    if (!preview)
        return;
    preview->hide();
    context.reply().insert(QStringLiteral("success"), !preview->isVisible());
}

void KxHoverPreviewHandler::getHoverPreviewStatus(KxWebViewJSContext &context)
{
    // The answer is the text "true" or "false", whereas hideHoverPreview() replies with a real
    // boolean.
    context.reply().insert(QStringLiteral("result"),
                           windowCheck().isEmpty() ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- KxHoverPreviewMgr ----

KxHoverPreviewMgr *KxHoverPreviewMgr::instance()
{
    static KxHoverPreviewMgr manager;
    return &manager;
}

KxHoverPreviewMgr::KxHoverPreviewMgr()
{
    // The previews hold widgets: they go while the application still lives.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { release(); });
}

KxHoverPreviewMgr::~KxHoverPreviewMgr()
{
    // Widgets must not outlive the application object, so this cleanup depends on one still
    // existing. After a normal quit release() has already run, and a second run finds only what
    // was created since.
    if (QCoreApplication::instance())
        release();
}

void KxHoverPreviewMgr::release()
{
    // The map does not own the previews; they are children of the manager. It is emptied first, so
    // that no lookup made during the deletion can return a dying object.
    m_previews.clear();
    qDeleteAll(findChildren<KxOnlineHoverPreview *>(QString(), Qt::FindDirectChildrenOnly));
}

IFabroHoverPreviewFunc *KxHoverPreviewMgr::getPreview(int kind)
{
    const QString key = QString::number(kind);
    const auto found = m_previews.constFind(key);
    if (found != m_previews.constEnd())
        return found.value();
    // Passing the manager as parent is what lets release() find the preview among its children. A
    // null result is not stored, so an unknown kind is asked of the factory again next time.
    IFabroHoverPreviewFunc *preview = KxHoverPreviewFactory::create(key, this);
    if (preview)
        m_previews.insert(key, preview);
    return preview;
}
