// The parsers of the page's arguments, one per kind.
#include "kxhoverpreviewhandler.h"
#include "kxhoverpreviewpaths.h"
#include "kxonlinehoverpreview.h"

#include <kfabroresourcepaths.h>
#include <kxapphelpers.h>
#include <kxmoduleinfo.h>
#include <kxresourceshandler.h>
#include <kzolqstyle.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A missing key and an empty value both give an empty text here, so required() reports the two
// alike.
QString text(const QVariantMap &args, const char *key)
{
    return args.value(QLatin1String(key)).toString();
}

// The fallback stands in only for an absent key. A key that is present but empty gives an empty
// text, which is why a caller may still put the result through required().
QString textOr(const QVariantMap &args, const char *key, const QString &fallback)
{
    const QLatin1String name(key);
    return args.contains(name) ? args.value(name).toString() : fallback;
}

// A required text: false, with the page's error, when it is empty.
bool required(const QString &value, const char *error, QString &errorMsg)
{
    if (!value.isEmpty())
        return true;
    errorMsg = QLatin1String(error);
    return false;
}

// Scales the size as one value, while sides() scales width and height apart. The two may differ by
// a pixel, so a parser keeps to one of them for both its dialog and its image.
QSize whole(int width, int height)
{
    return KZOLQStyle::dpiScaledSize(QSize(width, height));
}

// The cast cuts the fraction instead of rounding: a side scaled to 442.5 becomes 442.
QSize sides(int width, int height)
{
    return QSize(static_cast<int>(KZOLQStyle::dpiScaled(width)), static_cast<int>(KZOLQStyle::dpiScaled(height)));
}

// Before scaling, the dialog is 16 wider than its image in each pair given here, and 48 higher
// except for the template slide, where it is 50 higher. Change the two sizes together to keep that
// frame.
void setSizes(HoverPreviewParam &param, const QSize &dialog, const QSize &image)
{
    param.dialogSize = dialog;
    param.imageSize = image;
}

QString varnexOffice()
{
    return KxOnlineHoverPreview::translated("Varnex Office");
}

// Without a "/" lastIndexOf gives -1, so mid(0) returns the whole text. A query is not cut off,
// and an address ending in "/" gives an empty segment.
QString lastSegment(const QString &url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

// "." and the segment's text after its last "."; all of it without one.
QString extensionOf(const QString &url)
{
    const QString segment = lastSegment(url);
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    // "a/pic.png?v=2" gives ".png?v=2", "a/pic" gives ".pic", and an empty address gives a bare
    // ".".
    return QLatin1Char('.') + (dot < 0 ? segment : segment.mid(dot + 1));
}

// Id "17" with "a/b.png" becomes "17.png" in the folder. The result is empty when the name cleans
// to nothing, as in hoverCacheFile.
QString idNameFile(const char *folder, const QString &id, const QString &url)
{
    return hoverCacheFile(QLatin1String(folder), id + extensionOf(url));
}

// Drops a size part ("120x80") and the character before it.
QString withoutSizeSuffix(const QString &url)
{
    // Only the first match counts, wherever it stands in the address, and what follows it goes
    // too: ".../a_120x80.png" becomes ".../a", without an extension.
    static const QRegularExpression size(QStringLiteral("\\d+x\\d+"));
    const QRegularExpressionMatch match = size.match(url);
    // A match at position 0 has no character before it to drop, so the address is returned whole.
    if (!match.hasMatch() || match.capturedStart() == 0)
        return url;
    return url.left(match.capturedStart() - 1);
}

bool isPresentationApp()
{
    return QCoreApplication::applicationName().toLower() == QLatin1String("vyp");
}

// -1 stands for a missing handler as well as for a page mode of -1, so the icon and template
// parsers refuse both with one test.
int handlerPageMode(KxHoverPreviewHandler *handler)
{
    return handler ? handler->pageMode() : -1;
}

// The picture family: the id with "third_id" for "0", the label of a user's
// own picture, the source; url first, then the id.
bool readPictureArgs(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg)
{
    // bUserRes has to be in param before this runs; showPreview reads it ahead of the parser. In
    // other cases the title already in param stays.
    if (param.bUserRes && args.contains(QStringLiteral("label")))
        param.title = text(args, "label");
    QString id = text(args, "id");
    // An id of "0" does not tell pictures apart, so the second id is appended: "0" with "abc"
    // becomes "0abc". The two-argument arg() fills both places in one pass, so a "%" in either
    // value is not expanded again.
    if (id == QLatin1String("0"))
        id = QStringLiteral("%1%2").arg(id, text(args, "third_id"));
    param.url = text(args, "url");
    param.id = id;
    param.source = textOr(args, "from", varnexOffice());
    param.showPreviewBackground = true;
    // param is already filled when these checks run, so after a false result its contents must not
    // be used. The first failing check decides the message.
    return required(param.url, "input json invalid. no url.", errorMsg) &&
           required(param.id, "input json invalid. no pictureId.", errorMsg);
}

// The smart graph family: the address without its size part, id, source.
bool readGraphArgs(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg, const char *folder)
{
    // The size part is cut before the address is checked and before the file name is taken from
    // it, so pictures that differ only in size lead to the same address and file.
    const QString url = withoutSizeSuffix(text(args, "url"));
    const QString id = text(args, "id");
    const QString from = textOr(args, "from", varnexOffice());
    // Nothing has been written to param yet, so a refusal leaves it as the caller set it. The
    // source can fail too, when the page gives "from" as an empty text.
    if (!required(url, "input json invalid, no url", errorMsg) ||
        !required(id, "input json invalid, no id", errorMsg) ||
        !required(from, "input json invalid, no from", errorMsg))
        return false;
    param.url = url;
    param.id = id;
    param.source = from;
    // Id "7" with ".../a_120x80.png" gives the file name "7_a", because the cut above removed the
    // extension as well.
    param.localPath = hoverCacheFile(QLatin1String(folder), id + QLatin1Char('_') + lastSegment(url));
    return true;
}

// Data reports, résumés and designs: id and source required, the template cache.
bool readReportArgs(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg)
{
    // The address is not required here. With an empty one and id "5", the name handed to the cache
    // is "5.".
    param.url = text(args, "url");
    param.id = text(args, "id");
    param.source = textOr(args, "from", varnexOffice());
    if (!required(param.id, "input json invalid, no id", errorMsg) ||
        !required(param.source, "input json invalid, no from", errorMsg))
        return false;
    param.localPath = idNameFile("template_hover", param.id, param.url);
    return true;
}

} // namespace

// The lookup context is fixed to this class name, so texts of the subclasses and of the helpers
// above must be kept in the translations under it too.
QString KxOnlineHoverPreview::translated(const char *text)
{
    return QCoreApplication::translate("KxOnlineHoverPreview", text);
}

// Reads the strict format, in which all five keys must be present and not null. On false it
// touches neither param nor the error text, so the font, text box and word art parsers can go on
// to an older format with a clean param.
bool TextPreviewCallArgsImpl::parseCallArgs(const QVariantMap &args, HoverPreviewParam &param, QString &)
{
    for (const char *key : {"url", "id", "from", "title", "resType"}) {
        const QLatin1String name(key);
        // Only presence and null are tested: an address given as an empty text passes.
        if (!args.contains(name) || args.value(name).isNull())
            return false;
    }
    param.url = text(args, "url");
    param.id = text(args, "id");
    param.localPath = getHoverPreviewFilePath(text(args, "resType"), param.id, param.url);
    param.title = text(args, "title");
    param.source = text(args, "from");
    return true;
}

bool KxChartHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                               QString &errorMsg)
{
    setSizes(param, whole(370, 259), whole(354, 211));
    // A missing or non-numeric chartType reads as 0 and takes the still picture's keys. Type 5
    // takes both its title and its address from keys of its own.
    const bool gif = args.value(QStringLiteral("chartType")).toInt() == 5;
    param.title = text(args, gif ? "chart_name" : "category_names");
    const QString url = text(args, gif ? "gif_big_url" : "url");
    param.id = text(args, "id");
    param.source = varnexOffice();
    // The id is checked before the address, so when both are missing the page is told about the
    // id.
    if (!required(param.id, "input json invalid. no id.", errorMsg) ||
        !required(url, "input json invalid. no url.", errorMsg))
        return false;
    param.url = url;
    param.localPath = idNameFile("chart_hover", param.id, url);
    return true;
}

bool KxSmartGraphHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                    QString &errorMsg)
{
    setSizes(param, sides(370, 270), sides(354, 222));
    return readGraphArgs(args, param, errorMsg, "smartgrouph_hover");
}

bool KxFontHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                              QString &errorMsg)
{
    // The sizes are chosen before either argument format is read, so they hold for both.
    // layoutVersion is filled only for the new image.
    if (args.value(QStringLiteral("bNewHoverImage")).toBool()) {
        setSizes(param, whole(370, 268), whole(354, 220));
        param.layoutVersion = text(args, "previewDlgVersion");
    } else {
        setSizes(param, whole(370, 213), whole(354, 165));
    }
    // The five-key format is tried first. If one key is missing, the older format below needs only
    // "url" and "id".
    if (parseCallArgs(args, param, errorMsg))
        return true;
    if (args.isEmpty()) {
        errorMsg = QStringLiteral("input json invalid");
        return false;
    }
    const QString url = text(args, "url");
    const QString id = text(args, "id");
    if (!required(url, "input json invalid. no url.", errorMsg) ||
        !required(id, "input json invalid. no pictureId.", errorMsg))
        return false;
    // The file is named from the address as the page gave it, without the id, before a scheme is
    // added. Adding one would not change the name, which comes from the last segment.
    param.localPath = getHoverDownloadPath(url);
    // The older format names its picture without a scheme; the previews
    // carry no cookie, so the plain address is asked as it was.
    const bool hasScheme = url.contains(QLatin1String("http://")) || url.contains(QLatin1String("https://"));
    param.url = hasScheme ? url : QStringLiteral("http://") + url;
    param.id = id;
    param.source = textOr(args, "from", varnexOffice());
    return true;
}

// Needs a live hover handler and the registered "icons" handler; without either it returns false
// and leaves the error text as it was.
bool KxIconHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &)
{
    const int mode = handlerPageMode(hoverHandler());
    if (mode == -1)
        return false;
    // Modes 0 to 4 set the placement here, and any other mode keeps the value already in param.
    // Modes 1, 3 and 4 become 2, for which prepareDialog creates the popup without a parent
    // window.
    if (mode >= 0 && mode <= 4)
        param.placementMode = placementForPageMode(mode);
    KxResourcesHandler *icons = KxResourcesHandlerHosts::instance()->getHandler(QStringLiteral("icons"));
    if (!icons)
        return false;
    setSizes(param, whole(216, 248), whole(200, 200));
    param.fitSize = whole(130, 130);
    param.canvasSize = whole(150, 150);
    // Set explicitly because the icon dialog receives this flag through prepareDialog on each new
    // hover, also when the dialog is reused.
    param.showPreviewBackground = false;
    param.url = text(args, "hoverUrl");
    KxFabroPendingDownload request{QStringLiteral("icons"), text(args, "resId"), args};
    // The icons handler names the file from the request, which carries the page's complete
    // arguments, so this parser builds no cache name of its own.
    param.localPath = icons->getResourceName(request);
    param.id = text(args, "resId");
    param.source = QLatin1String("");
    param.drawSlash = args.value(QStringLiteral("drawSlash")).toBool();
    return true;
}

bool KxPictureHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                 QString &errorMsg)
{
    setSizes(param, sides(370, 284), sides(354, 236));
    if (!readPictureArgs(args, param, errorMsg))
        return false;
    // Must follow readPictureArgs, since the path needs the checked address and the id already
    // joined with its second part.
    param.localPath = getPictureHoverPreviewPath(param.url, param.id, 0, QString());
    return true;
}

bool KxTextBoxHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                 QString &errorMsg)
{
    // The service spells it so; nothing else selects the wide variant.
    if (text(args, "orientation") == QLatin1String("horizonal")) {
        // This flag is set before any return because it also selects the dialog member and the
        // cache key in initHoverPreviewDlg.
        param.horizontal = true;
        setSizes(param, whole(370, 228), whole(354, 180));
    } else {
        param.horizontal = false;
        setSizes(param, whole(216, 345), whole(200, 297));
    }
    // When the five-key format matches, the fields set further down, such as the task pane command
    // and the user resource text, keep their defaults.
    if (parseCallArgs(args, param, errorMsg))
        return true;
    const QString url = text(args, "url");
    const QString id = text(args, "id");
    // Here errorMsg stays as it was, so the page may get an error status with no text.
    if (url.isEmpty() || id.isEmpty())
        return false;
    param.url = url;
    param.id = id;
    param.source = varnexOffice();
    // The query goes first so that it cannot end up in the file name: "a/b.png?x=1" gives "b.png".
    // The id plays no part in this name.
    const QString fileName = QFileInfo(QUrl(url).toString(QUrl::RemoveQuery)).fileName();
    param.localPath = hoverCacheFile(QStringLiteral("textbox_hover"), fileName);
    param.taskPaneCommandId = QStringLiteral("TpOnlineTextbox");
    param.showPreviewBackground = true;
    param.placementMode = 0;
    // Read here because this kind's own showPreview starts from a bare param and does not fill the
    // shared fields as the base one does.
    param.bUserRes = args.value(QStringLiteral("bUserRes")).toBool();
    param.userResText = textOr(args, "userResText", translated("Personal Resource"));
    return true;
}

bool KxWordArtHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                 QString &errorMsg)
{
    setSizes(param, sides(370, 246), sides(354, 198));
    // Falls back to the smart graph rules, which need "url" and "id" and keep the title set
    // earlier by showPreview.
    if (parseCallArgs(args, param, errorMsg))
        return true;
    return readGraphArgs(args, param, errorMsg, "wordart_hover");
}

bool KxTemplateHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &)
{
    const int mode = handlerPageMode(hoverHandler());
    if (mode == -1)
        return false;
    // These two cases agree with placementForPageMode; other modes keep the placement already in
    // param.
    if (mode == 2)
        param.placementMode = 0;
    else if (mode == 5)
        param.placementMode = 3;
    // Written back to param because initHoverPreviewDlg later builds the cache key from it. The
    // name is put in lower case to match the comparisons below.
    if (param.appType.isEmpty())
        param.appType = QCoreApplication::applicationName().toLower();
    if (param.appType == QLatin1String("qir")) {
        setSizes(param, sides(370, 298), sides(354, 250));
    } else if (param.appType == QLatin1String("vyp")) {
        // Only the exact text "slide" gives the low dialog; a missing resType, or any other, gives
        // the tall one.
        if (textOr(args, "resType", QString()) == QLatin1String("slide"))
            setSizes(param, sides(370, 250), sides(354, 200));
        else
            setSizes(param, sides(370, 452), sides(354, 404));
    } else {
        // Any other app type, an unknown one included, gets this upright size.
        setSizes(param, sides(244, 368), sides(228, 320));
    }
    param.url = text(args, "url");
    param.id = text(args, "id");
    param.localPath = idNameFile("template_hover", param.id, param.url);
    // Nothing is required of these fields: once the page mode is accepted, this parser succeeds
    // even with an empty address or id.
    param.source = textOr(args, "from", varnexOffice());
    return true;
}

bool KxSmartTemplateHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                       QString &errorMsg)
{
    // Outside this application the kind is refused with no error text. initHoverPreviewDlg tests
    // the same condition again.
    if (!isPresentationApp())
        return false;
    setSizes(param, sides(370, 452), sides(354, 404));
    param.url = text(args, "url");
    param.id = text(args, "id");
    param.source = textOr(args, "from", varnexOffice());
    // The address is not checked, and localPath is not set by this parser.
    return required(param.id, "input json invalid, no id", errorMsg) &&
           required(param.source, "input json invalid, no from", errorMsg);
}

bool KxPictureFrameHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                      QString &errorMsg)
{
    setSizes(param, sides(370, 284), sides(354, 236));
    param.url = text(args, "url");
    param.id = text(args, "id");
    param.source = textOr(args, "from", varnexOffice());
    param.showPreviewBackground = true;
    if (!required(param.url, "input json invalid. no url.", errorMsg) ||
        !required(param.id, "input json invalid. no pictureId.", errorMsg))
        return false;
    // Id "12" is looked up as "12_preview", not under the plain id.
    param.localPath = getResourceShopFilePath(QStringLiteral("pictureframe"), param.id + QStringLiteral("_preview"),
                                              param.url);
    return true;
}

bool KxPictureMaskHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                     QString &errorMsg)
{
    setSizes(param, sides(370, 284), sides(354, 236));
    const QString id = text(args, "id");
    const QString maskUrl = text(args, "maskUrl");
    const QString name = text(args, "name");
    const QString from = text(args, "from");
    param.useSelectImg = args.value(QStringLiteral("useSelectImg")).toBool();
    // With the selected image as the subject, picUrl is ignored and the address stays empty.
    // Neither case checks the address.
    param.url = param.useSelectImg ? QString() : text(args, "picUrl");
    param.id = id;
    param.maskUrl = maskUrl;
    param.title = name;
    param.source = from;
    param.showPreviewBackground = true;
    // "from" has no fallback here, so leaving it out is an error, unlike in the parsers that use
    // textOr for it.
    return required(id, "input json invalid, no id", errorMsg) &&
           required(maskUrl, "input json invalid, no maskUrl", errorMsg) &&
           required(name, "input json invalid, no name", errorMsg) &&
           required(from, "input json invalid, no from", errorMsg);
}

bool KxFabroTableHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &)
{
    // showPreview has already read bUserRes into param; it decides size, placement and orientation
    // together.
    if (param.bUserRes) {
        setSizes(param, whole(370, 228), whole(354, 180));
        param.placementMode = 0;
        param.horizontal = true;
    } else {
        setSizes(param, whole(244, 368), whole(228, 320));
        param.placementMode = 1;
        param.horizontal = false;
    }
    param.url = textOr(args, "url", QString());
    param.id = textOr(args, "id", QString());
    param.title = textOr(args, "titleText", translated("Image Preview"));
    param.source = varnexOffice();
    param.showPreviewBackground = true;
    // For an address that is not empty this also makes the folder on disk.
    param.localPath = getOnlineTemplatePreviewPath(param.url, param.id);
    // The path is empty whenever the address is, so an empty address fails. An address whose file
    // name cleans to nothing still passes, with an empty path.
    return !(param.url.isEmpty() && param.localPath.isEmpty());
}

bool KxDataReportHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                    QString &errorMsg)
{
    setSizes(param, sides(244, 368), sides(228, 320));
    return readReportArgs(args, param, errorMsg);
}

bool KxResumeHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                QString &errorMsg)
{
    setSizes(param, sides(244, 368), sides(228, 320));
    // Replaces whatever title the page sent, which showPreview had stored before.
    param.title = translated("Image Preview");
    return readReportArgs(args, param, errorMsg);
}

bool KxCustomFontHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                    QString &errorMsg)
{
    if (!isPresentationApp())
        return false;
    setSizes(param, sides(370, 248), sides(354, 200));
    param.placementMode = 1;
    param.url = text(args, "url");
    param.id = text(args, "id");
    // Serves as both the source and the user resource text, and is required, as there is no
    // fallback.
    const QString from = text(args, "from");
    param.source = from;
    param.bUserRes = true;
    param.userResText = from;
    param.previewPageUrl = text(args, "previewUrl");
    if (param.previewPageUrl.isEmpty()) {
        // A file address of the module's own page, however the platform
        // writes its absolute paths.
        QUrl page = QUrl::fromLocalFile(KxModuleInfo::instance()->moduleDir() + QStringLiteral("/res/preview/index.html"));
        // The fragment is set separately because fromLocalFile treats its whole argument as a path
        // and would encode a "#" in it.
        page.setFragment(QStringLiteral("/task-custom-font-preview"));
        param.previewPageUrl = page.toString();
    }
    return required(param.id, "input json invalid, no id", errorMsg) &&
           required(from, "input json invalid, no from", errorMsg);
}

bool KxRivovedizHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                   QString &errorMsg)
{
    setSizes(param, sides(244, 368), sides(228, 320));
    param.title = translated("Image Preview");
    return readReportArgs(args, param, errorMsg);
}

bool KxOnlineBulletHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                      QString &errorMsg)
{
    setSizes(param, whole(216, 248), whole(200, 200));
    // Only the five-key format is accepted. A missing key fails without an error text, as
    // parseCallArgs sets none.
    return parseCallArgs(args, param, errorMsg);
}

bool KxToSmartArtHoverPreview::getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param,
                                                    QString &errorMsg)
{
    setSizes(param, sides(370, 270), sides(354, 222));
    param.placementMode = 1;
    // Comes before the path is built because getTextToSmartArtPreviewPath makes its folder;
    // refused arguments thus leave nothing on disk.
    if (!readPictureArgs(args, param, errorMsg))
        return false;
    param.localPath = getTextToSmartArtPreviewPath(param.url, param.id);
    return true;
}
