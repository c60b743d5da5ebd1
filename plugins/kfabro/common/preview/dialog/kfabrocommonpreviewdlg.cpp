/*
 * Shows a frameless popup with a picture, a title, a source and a caption near a host widget.
 * popupPreview() drives it: a state object builds the labels once, the picture comes from the
 * local file or a download, the texts are filled in, and the window is placed and shown. The
 * layout must come first, because the later steps work on the labels it makes. m_imgId decides
 * which finished download may still appear, and m_loadingMovie serves both the waiting animation
 * and GIF previews. An event filter on the whole application hides the popup on clicks, wheel
 * turns or window changes outside it.
 */
#include "kfabrocommonpreviewdlg.h"

#include "kxpreviewimage.h"
#include "kxpreviewplacement.h"

#include <kappskin.h>
#include <kliteshadowborderex.h>
#include <kfabrocommonhelper.h>
#include <kxapplication.h>
#include <kxmoduleinfo.h>
#include <kxtaskpanecontainer.h>
#include <klitestyle.h>
#include <kzolqstyle.h>

#include <QApplication>
#include <QBrush>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

// The loading animation is a resource of the small widgets' library.
static void initPreviewResources()
{
    // Q_INIT_RESOURCE declares a function of the global namespace and cannot be used inside a
    // namespace, so this helper stands outside the unnamed one below.
    Q_INIT_RESOURCE(kfabrowidgets);
}

namespace {

const QString kDlgClass = QStringLiteral("KFabroCommonPreviewDlg");
const QString kCommonPalette = QStringLiteral("CommonPalette");
const QString kLoadingGif = QStringLiteral(":/gif/loading-data.gif");

int scaled(double value)
{
    return static_cast<int>(KZOLQStyle::dpiScaled(value));
}

// The theme's default colours are written red, green, blue, alpha.
QColor rgba(quint32 value)
{
    // QColor's own 32-bit form has alpha in front, so such a value cannot be passed to it
    // directly. For example 0xB7BFD033 gives red 183, green 191, blue 208 and alpha 51, which is
    // one fifth opaque.
    return QColor(int(value >> 24) & 0xff, int(value >> 16) & 0xff, int(value >> 8) & 0xff, int(value) & 0xff);
}

QColor themeColor(const QString &group, const QString &key, const QColor &fallback)
{
    return KDrawHelper::getColorFromTheme(group, key, fallback);
}

int themeHint(const QString &group, const QString &key, int fallback)
{
    return KDrawHelper::getHintFromTheme(group, key, fallback);
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    return KDrawHelper::getBoundPath(rect, radius, KDrawHelper::AllCorners);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    QPalette palette = widget->palette();
    // The paint code calls this, and setting a palette asks for another repaint. Leaving early
    // when the colour is already right keeps painting from triggering itself without end.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QFont labelFont(QWidget *widget, bool bold, int pixelSize)
{
    QFont font = widget->font();
    font.setBold(bold);
    // Qt accepts only pixel sizes above zero, so a theme hint of 0 becomes 1.
    font.setPixelSize(qMax(1, pixelSize));
    return font;
}

// The preview background: a light checkerboard as pictures with
// transparency are shown on.
QPixmap previewBackgroundTile()
{
    // Two grey squares of 10 by 10 lie on the diagonal of a white 20 by 20 tile. Repeated by a
    // brush, the tiles join into an unbroken checkerboard.
    QPixmap tile(20, 20);
    tile.fill(Qt::white);
    QPainter painter(&tile);
    const QColor grey(0xEE, 0xF0, 0xF4);
    painter.fillRect(0, 0, 10, 10, grey);
    painter.fillRect(10, 10, 10, 10, grey);
    return tile;
}

QWidget *asWidget(QObject *object)
{
    // Gives null for a null object as well as for one that is not a widget, so callers need a
    // single test before they use the host.
    return qobject_cast<QWidget *>(object);
}

} // namespace

// ---- KPicIdLabel ----

KPicIdLabel::KPicIdLabel(QWidget *parent) : QLabel(parent), m_textLabel(new QLabel(this))
{
    // setText() and text() work through m_captionLabel. Here it is the label in the layout;
    // KPicIdLabelV2 points it at a label of its own, and the two methods then serve that one
    // unchanged.
    m_captionLabel = m_textLabel;
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textLabel);
    m_textLabel->setFont(
        labelFont(m_textLabel, false, scaled(themeHint(kDlgClass, QStringLiteral("piclabel-fontSize"), 12))));
    setTextColor(m_textLabel, themeColor(kDlgClass, QStringLiteral("piclabel-text"), QColor(0xFF, 0xFF, 0xFF)));
    m_textLabel->setAlignment(Qt::AlignCenter);
}

void KPicIdLabel::setContentWidth(int width)
{
    setFixedWidth(width);
}

void KPicIdLabel::setText(const QString &text)
{
    m_captionLabel->setText(text);
}

QString KPicIdLabel::text() const
{
    return m_captionLabel->text();
}

void KPicIdLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Child widgets are painted after their parent, so the caption text lies on top of this band.
    // Alpha 102 of 255 makes it 40 percent black.
    painter.setBrush(QColor(0, 0, 0, 102));
    painter.drawRoundedRect(QRectF(0, 0, width(), 20), 10, 10);
}

// ---- KPicIdLabelV2 ----

KPicIdLabelV2::KPicIdLabelV2(QWidget *parent) : KPicIdLabel(parent)
{
    m_captionLabel = new QLabel(this);
    // The base constructor has already run, so the font copied here carries the size from the
    // theme hint and the screen scaling.
    m_captionLabel->setFont(m_textLabel->font());
    m_captionLabel->setFixedHeight(scaled(20));
    m_captionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_captionLabel->move(0, 0);
}

void KPicIdLabelV2::setContentWidth(int width)
{
    // Fixes the width of the inner label only; the width of the widget itself is left to the
    // layout that holds it.
    m_captionLabel->setFixedWidth(width);
}

void KPicIdLabelV2::paintEvent(QPaintEvent *event)
{
    // Set at each paint so that the colour follows a theme change. The call below goes straight to
    // QLabel and so leaves out the dark band that KPicIdLabel paints.
    setTextColor(m_captionLabel, themeColor(kCommonPalette, QStringLiteral("text-04"), rgba(0x9199A5FF)));
    QLabel::paintEvent(event);
}

// ---- KFabroCommonPreviewDlg ----

KFabroCommonPreviewDlg::KFabroCommonPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host,
                                               const HoverPreviewParam &param)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_host(host),
      m_placementMode(param.placementMode),
      m_taskPaneCommandId(param.taskPaneCommandId),
      m_imageSize(param.imageSize),
      m_dialogSize(param.dialogSize),
      m_showPreviewBackground(param.showPreviewBackground)
{
    initPreviewResources();
    setAttribute(Qt::WA_TranslucentBackground);
    new KLiteShadowBorderEx(this, this, false, 9);
    // A filter on the application object sees the events of other widgets too, which is how the
    // popup learns of clicks outside its own window.
    qApp->installEventFilter(this);
    if (m_host) {
        if (QObject *widget = m_host->hostWidget()) {
            m_hostWidget = widget;
            widget->installEventFilter(this);
        }
    }
}

KFabroCommonPreviewDlg::~KFabroCommonPreviewDlg()
{
    // The application object may already be gone when the dialog is destroyed, hence the test.
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_hostWidget)
        m_hostWidget->removeEventFilter(this);
    // The dialog owns the host object handed to its constructor as well as the layout state, so
    // the caller must not delete the host itself.
    delete m_host;
    delete m_state;
}

void KFabroCommonPreviewDlg::setHostWidget(QObject *widget, int placementMode)
{
    // The placement mode changes only together with the widget: a call with null or with the
    // current host leaves both as they are.
    if (!widget || widget == m_hostWidget.data())
        return;
    if (m_hostWidget)
        m_hostWidget->removeEventFilter(this);
    m_hostWidget = widget;
    m_placementMode = placementMode;
    widget->installEventFilter(this);
}

void KFabroCommonPreviewDlg::setTitle(const QString &title)
{
    // A title may be set before any layout exists. The layout code later takes over this label
    // through makeTitleLabel() and does not make a second one.
    if (!m_titleLabel)
        m_titleLabel = new QLabel(this);
    applyTitle(title);
}

void KFabroCommonPreviewDlg::applyTitle(const QString &title)
{
    QString text = title;
    const QFontMetrics metrics(m_titleLabel->font());
    // Titles of up to six characters are set without measuring. Longer ones are cut with an
    // ellipsis when wider than the label is now, so the label needs its final width before this
    // runs.
    if (title.size() > 6 && metrics.horizontalAdvance(title) > m_titleLabel->width())
        text = metrics.elidedText(title, Qt::ElideRight, m_titleLabel->width());
    m_titleLabel->setText(text);
}

void KFabroCommonPreviewDlg::setLayoutVersion(const QString &version)
{
    IFabroCommonPreviewDlgState *state = nullptr;
    if (version == QLatin1String("V3"))
        state = new KFabroCommonPreviewDlgStateV3;
    else if (version == QLatin1String("V2"))
        state = new KFabroCommonPreviewDlgStateV2;
    else
        state = new KFabroCommonPreviewDlgStateV1;
    // Labels already built stay as they are, because m_layoutBuilt is not reset; the new state
    // then finds the layout done.
    delete m_state;
    m_state = state;
}

void KFabroCommonPreviewDlg::stopLoadingMovie()
{
    if (m_loadingMovie)
        m_loadingMovie->stop();
}

bool KFabroCommonPreviewDlg::hostAllowsShow(const HoverPreviewParam &param) const
{
    QWidget *host = asWidget(m_hostWidget.data());
    // Without the flag the popup may show whatever the host's condition; with it, a missing host
    // counts as hidden.
    return !param.onlyWhileHostVisible || (host && host->isVisible());
}

void KFabroCommonPreviewDlg::showImageOrDownload(const HoverPreviewParam &param)
{
    if (!param.localPath.isEmpty() && QFileInfo(param.localPath).isFile()) {
        stopLoadingMovie();
        showImageFile(param.localPath);
    } else {
        if (!m_loadingMovie) {
            m_loadingMovie = new QMovie(kLoadingGif, QByteArray(), this);
        } else {
            // The same movie object may have played a GIF preview before, so it is stopped and
            // pointed back at the loading animation. The size set below likewise replaces the one
            // left by that preview.
            m_loadingMovie->stop();
            m_loadingMovie->setFileName(kLoadingGif);
        }
        m_loadingMovie->setScaledSize(KZOLQStyle::dpiScaledSize(QSize(50, 55)));
        if (m_imageLabel) {
            QPalette palette = m_imageLabel->palette();
            // Replaces the checkerboard that an earlier picture may have left behind the label, so
            // the animation runs on the plain theme background.
            palette.setBrush(QPalette::Window,
                             QBrush(themeColor(kDlgClass, QStringLiteral("background"), Qt::white)));
            m_imageLabel->setPalette(palette);
            m_imageLabel->setMovie(m_loadingMovie);
        }
        m_loadingMovie->start();
        downloadImage(param.url, param.localPath, param.id);
    }
}

void KFabroCommonPreviewDlg::setImgId(const QString &imgId)
{
    m_imgId = imgId;
    // A download of another image could only be dropped when it arrives.
    for (KDownloadTask *task : findChildren<KDownloadTask *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Downloads are found as direct children of the dialog, so there is no separate list to
        // keep in step. Each carries the id of its image as a property, set in downloadImage().
        if (task->property("imgId").toString() != m_imgId) {
            task->detach();
            task->deleteLater();
        }
    }
}

void KFabroCommonPreviewDlg::showCaption(const HoverPreviewParam &param)
{
    if (!m_picIdLabel)
        return;
    QString text = param.picIdText.isEmpty() ? QStringLiteral("ID") + m_imgId : param.picIdText;
    const QFontMetrics metrics(m_picIdLabel->font());
    // The text may take the image width less scaled(32), and the label gets scaled(16) more than
    // the text. At 100 percent with an image 232 wide the limit is 200: a text of 260 is cut to
    // fit 200 and the label becomes 216 wide.
    const int limit = m_imageSize.width() - scaled(32);
    int width = metrics.horizontalAdvance(text);
    if (width > limit) {
        text = metrics.elidedText(text, Qt::ElideRight, limit);
        width = limit;
    }
    m_picIdLabel->setContentWidth(width + scaled(16));
    m_picIdLabel->setText(text);
}

void KFabroCommonPreviewDlg::popupPreview(const HoverPreviewParam &param)
{
    if (!hostAllowsShow(param))
        return;
    // The version in the parameters counts only while no state exists, so a version chosen earlier
    // through setLayoutVersion() wins, as does the one from the first popup.
    if (!m_state)
        setLayoutVersion(param.layoutVersion);
    m_state->initLayout(this, param);
    showImageOrDownload(param);
    // A download started by the previous call already carries param.id, so setImgId() keeps it and
    // drops those of other images. showCaption() must come after, because its default text is "ID"
    // followed by m_imgId.
    setImgId(param.id);
    showCaption(param);

    if (m_sourceLabel) {
        // The user's own resources show their own text even when a source is given. The " / "
        // after a source name separates it from whatever stands to its right in the row.
        if (param.bUserRes)
            m_sourceLabel->setText(param.userResText);
        else if (!param.source.isEmpty())
            m_sourceLabel->setText(QStringLiteral("%1 / ").arg(param.source));
        else
            m_sourceLabel->setText(QString());
    }
    updateLabelsVisible();

    // When no position can be found the popup is not shown by this call.
    if (placeByMode(m_placementMode, param.alignTop))
        show();

    // Set after placement, because placeByMode() activates the layout and applyTitle() measures
    // against the label's width.
    if (!param.title.isEmpty())
        setTitle(param.title);
}

bool KFabroCommonPreviewDlg::placeByMode(int mode, int alignTop)
{
    // Applies pending layout changes now, since the placement functions read size() and would
    // otherwise work with the size from before the texts changed.
    if (layout())
        layout()->activate();
    switch (mode) {
    case 0:
        return moveBesideTaskPane();
    case 1:
        return moveBesideHostAligned(alignTop);
    case 2:
        return moveBesideHostInScreen();
    case 3:
        return moveBelowHost();
    default:
        return false;
    }
}

void KFabroCommonPreviewDlg::resizeByParam(const HoverPreviewParam &) {}

void KFabroCommonPreviewDlg::showImageFile(const QString &path)
{
    if (m_imageLabel) {
        QPalette palette = m_imageLabel->palette();
        // The brush shows because makeImageLabel() turns on background filling for the label; with
        // transparent pictures it remains visible behind them.
        if (m_showPreviewBackground)
            palette.setBrush(QPalette::Window, QBrush(previewBackgroundTile()));
        else
            palette.setBrush(QPalette::Window, QBrush(QPixmap()));
        m_imageLabel->setPalette(palette);
    }
    loadImage(path);
}

void KFabroCommonPreviewDlg::loadImage(const QString &path)
{
    if (!m_imageLabel)
        return;
    // Checked before the file is decoded. On refusal the label is emptied, so the previous picture
    // does not stay under the new caption.
    if (!previewimage::fileWithinBound(path)) {
        m_imageLabel->setPixmap(QPixmap());
        return;
    }
    if (previewimage::fileSuffix(path) == QLatin1String("gif")) {
        if (!previewimage::gifWithinBound(path)) {
            m_imageLabel->setPixmap(QPixmap());
                return;
        }
        if (!m_loadingMovie) {
            m_loadingMovie = new QMovie(path, QByteArray(), this);
        } else {
            m_loadingMovie->stop();
            m_loadingMovie->setFileName(path);
        }
        // A still image is read only to learn the proportions: scaledPixmap() gives the size the
        // movie's frames are then scaled to. If it cannot be read, the frames fill the whole
        // label.
        const QImage still = previewimage::readImageFile(path);
        if (!still.isNull()) {
            m_pixmap = QPixmap::fromImage(still);
            m_loadingMovie->setScaledSize(scaledPixmap(m_pixmap).size());
        } else {
            m_loadingMovie->setScaledSize(m_imageLabel->size());
        }
        m_imageLabel->setMovie(m_loadingMovie);
        m_loadingMovie->start();
        return;
    }
    // Tries the file with no format named, then as png, then as jpg, and the first readable result
    // wins. If all three fail, the label is emptied below.
    for (const QByteArray &format : {QByteArray(), QByteArray("png"), QByteArray("jpg")}) {
        const QImage image = previewimage::readImageFile(path, format);
        if (image.isNull())
            continue;
        m_pixmap = QPixmap::fromImage(image);
        showPixmap(m_pixmap);
        return;
    }
    m_imageLabel->setPixmap(QPixmap());
}

void KFabroCommonPreviewDlg::showPixmap(const QPixmap &pixmap)
{
    if (m_imageLabel)
        m_imageLabel->setPixmap(scaledPixmap(pixmap));
}

QPixmap KFabroCommonPreviewDlg::scaledPixmap(const QPixmap &source)
{
    const QSize target = m_imageLabel ? m_imageLabel->size() : m_imageSize;
    const QString module = KxModuleInfo::instance()->moduleName();
    // In these two modules small pictures are enlarged as well: with a target of 200 by 100, a
    // picture of 100 by 50 becomes 200 by 100.
    if (m_host && (module == QLatin1String("kfabropicture") || module == QLatin1String("kfabrovyppicture")))
        return source.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result = source;
    // Elsewhere pictures only shrink. With a target of 200 by 100, one of 400 by 100 becomes 200
    // by 50 and passes the height test; one of 100 by 300 passes the width test and becomes 33 by
    // 100; one of 100 by 50 stays as it is.
    if (result.width() >= target.width())
        result = result.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (result.height() >= target.height())
        result = result.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return result;
}

void KFabroCommonPreviewDlg::downloadImage(const QString &url, const QString &savePath, const QString &imgId)
{
    if (url.isEmpty() || savePath.isEmpty())
        return;
    // One transfer per image and file: a second would write the same file.
    for (KDownloadTask *task : findChildren<KDownloadTask *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (task->property("imgId").toString() == imgId && task->property("savePath").toString() == savePath &&
            task->status() == DownloadStatusRunning)
            return;
    }
    // Some cache folders are not made by the path functions; the download
    // writes beside its file.
    QDir().mkpath(QFileInfo(savePath).absolutePath());
    KDownloadParams params;
    params.setUrl(url);
    params.setSavePath(savePath);
    params.setOperation(5);
    params.setPriority(2);
    params.setEnableSSL(true);
    params.addHeader("Cache-Control", "max-age=900");
    params.addHeader("User-Agent", "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:48.0) Gecko/20100101 Firefox/48.0");
    const TASKID id = KDownloadMgr::defaultInstance()->createTask(params);
    // Being a child of the dialog makes the task visible to the searches here and in setImgId(),
    // and ends it with the dialog.
    auto *task = new KDownloadTask(this);
    if (!task->attach(id)) {
        delete task;
        return;
    }
    connect(task, &KDownloadTask::onSuccess, this, &KFabroCommonPreviewDlg::onDownloadImageSuccess);
    connect(task, &KDownloadTask::onError, this, &KFabroCommonPreviewDlg::onDownloadImageFailed);
    connect(task, &KDownloadTask::onProgress, this, &KFabroCommonPreviewDlg::onDownloadImageProgress);
    // Both properties must be set before run(), since the success handler compares the id and the
    // search above needs both to recognise a running transfer.
    task->setProperty("imgId", imgId);
    task->setProperty("savePath", savePath);
    task->setOption(KDownloadTask::OptionTimeoutMs, kImageDownloadLimitMs);
    task->run();
}

void KFabroCommonPreviewDlg::onDownloadImageSuccess(TASKID, QString savePath)
{
    auto *task = qobject_cast<KDownloadTask *>(sender());
    if (!task)
        return;
    // The user may have moved on to another image in the meantime; a late result is then not
    // shown, though its file is there for the next popup.
    if (task->property("imgId").toString() == m_imgId) {
        stopLoadingMovie();
        showImageFile(savePath);
    }
    // The task is still emitting its signal here, so it must not be deleted at once.
    task->deleteLater();
}

void KFabroCommonPreviewDlg::onDownloadImageFailed(TASKID, KDownloadErrorInfo)
{
    if (auto *task = qobject_cast<KDownloadTask *>(sender()))
        task->deleteLater();
}

void KFabroCommonPreviewDlg::onDownloadImageProgress(TASKID, qlonglong, qlonglong) {}

void KFabroCommonPreviewDlg::onCommercialClicked() {}

bool KFabroCommonPreviewDlg::isCursorInside() const
{
    // Uses the global cursor position, because the events seen by the filter carry coordinates of
    // whichever widget received them.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void KFabroCommonPreviewDlg::updateLabelsVisible()
{
    // A hidden label takes no room in its row, which leaves the width to its neighbour.
    if (m_sourceLabel)
        m_sourceLabel->setVisible(!m_sourceLabel->text().isEmpty());
}

QRect KFabroCommonPreviewDlg::availableScreenAt(const QPoint &point) const
{
    QList<previewplacement::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->availableGeometry()});
    // The fallback is the usable area of the host's screen, or that of the primary screen when the
    // host gives none.
    QRect fallback;
    if (QWidget *host = asWidget(m_hostWidget.data())) {
        if (QScreen *screen = host->screen())
            fallback = screen->availableGeometry();
    }
    if (fallback.isNull()) {
        if (QScreen *primary = QGuiApplication::primaryScreen())
            fallback = primary->availableGeometry();
    }
    return previewplacement::availableScreenAt(point, screens, fallback);
}

bool KFabroCommonPreviewDlg::moveBesideHost()
{
    QWidget *host = asWidget(m_hostWidget.data());
    if (!host)
        return false;
    const QRect hostRect(host->mapToGlobal(QPoint(0, 0)), host->size());
    move(previewplacement::besideHost(hostRect, size(), QCursor::pos(), availableScreenAt(hostRect.topLeft()),
                                      scaled(2), true));
    return true;
}

bool KFabroCommonPreviewDlg::moveBesideHostAligned(int align)
{
    const bool placed = moveBesideHost();
    if (align != 1)
        return placed;
    QWidget *host = asWidget(m_hostWidget.data());
    if (!host)
        return false;
    // Keeps the column found by moveBesideHost() and takes only the row from the host's top edge:
    // a popup placed at (500, 340) beside a host whose top is at 300 moves to (500, 300).
    move(x(), host->mapToGlobal(QPoint(0, 0)).y());
    return placed;
}

bool KFabroCommonPreviewDlg::moveBesideHostInScreen()
{
    QWidget *host = asWidget(m_hostWidget.data());
    // Unlike moveBesideHost(), this needs a main window related to the host and otherwise reports
    // failure, so the popup is not shown.
    if (!host || !KxApplication::findRelativeMainWindowX(host))
        return false;
    const QRect hostRect(host->mapToGlobal(QPoint(0, 0)), host->size());
    move(previewplacement::besideHost(hostRect, size(), QCursor::pos(), availableScreenAt(hostRect.topLeft()),
                                      scaled(2), false));
    return true;
}

bool KFabroCommonPreviewDlg::moveBelowHost()
{
    QWidget *host = asWidget(m_hostWidget.data());
    if (!host)
        return false;
    const QRect hostRect(host->mapToGlobal(QPoint(0, 0)), host->size());
    move(previewplacement::belowOrAboveHost(hostRect, size(), QCursor::pos(),
                                            availableScreenAt(hostRect.topLeft()), scaled(2)));
    return true;
}

bool KFabroCommonPreviewDlg::moveBesideTaskPane()
{
    QWidget *host = asWidget(m_hostWidget.data());
    if (!host)
        return false;
    // Looks for the main window through the host first and through the dialog itself second;
    // without a window or its task pane container there is nothing to stand beside.
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(host);
    if (!window)
        window = KxApplication::findRelativeMainWindowX(this);
    if (!window)
        return false;
    KxTaskPaneContainer *container = window->taskpaneContainer();
    if (!container)
        return false;

    QPoint anchor;
    int paneWidth = 0;
    bool subPanelShown = false;
    if (container->isLock()) {
        QWidget *subPanel = m_taskPaneCommandId.isEmpty() ? nullptr : container->subPanel(m_taskPaneCommandId);
        if (subPanel && subPanel->isVisible()) {
            anchor = subPanel->pos();
            subPanelShown = true;
        } else {
            // The position of a floating container is already in screen coordinates, while that of
            // a docked one is relative to the main window and has to be mapped.
            anchor = container->isFloating() ? container->pos() : window->mapToGlobal(container->pos());
        }
        paneWidth = container->width();
    } else {
        QWidget *pane = container->getTaskPane();
        anchor = window->mapToGlobal(pane->mapTo(window, QPoint(0, 0)));
        paneWidth = pane->width();
    }
    const QPoint cursor = QCursor::pos();
    // The screen is chosen by the cursor here, not by the host's corner as in the other
    // placements, because the row is also derived from the cursor.
    const QRect screen = availableScreenAt(cursor);
    QWidget *tabBar = container->taskTabBar();
    const int x = previewplacement::besideTaskPaneX(anchor.x(), paneWidth, width(), screen.left(),
                                                    tabBar->mapToGlobal(QPoint(0, 0)).x(), tabBar->width(),
                                                    subPanelShown);
    move(x, previewplacement::centredOnCursorY(cursor.y(), height(), screen));
    return true;
}

bool KFabroCommonPreviewDlg::ownsWindow(const QWidget *window) const
{
    // Follows the parents upwards, so a child window of the popup counts as its own. Null gives
    // false, which is what happens when no window of the application is active.
    for (const QWidget *at = window; at; at = at->parentWidget()) {
        if (at == this)
            return true;
    }
    return false;
}

void KFabroCommonPreviewDlg::hideFromOutside()
{
    // The host is told only on this path; the plain hide() calls in leaveEvent() and for mouse
    // moves do not notify it.
    if (m_host)
        m_host->onPreviewHidden();
    hide();
}

bool KFabroCommonPreviewDlg::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        if (isVisible() && !isCursorInside())
            hideFromOutside();
        break;
    case QEvent::MouseMove:
        // In mode 3 the popup lives only while the cursor is over the host, so any move outside
        // the host's rectangle hides it.
        if (m_placementMode == 3 && isVisible()) {
            if (QWidget *host = asWidget(m_hostWidget.data())) {
                const QRect hostRect(host->mapToGlobal(QPoint(0, 0)), host->size());
                if (!hostRect.contains(QCursor::pos()))
                    hide();
            }
        }
        break;
    case QEvent::WindowDeactivate:
        // A platform that activates the popup's own shadow frame when it shows
        // (offscreen does) deactivates the main window without any user action.
        if (isVisible() && qobject_cast<KxMainWindow *>(watched) && !ownsWindow(QApplication::activeWindow()))
            hideFromOutside();
        break;
    case QEvent::Hide:
    case QEvent::Close:
        // Hide and close events arrive here for many objects; only those of the current host
        // matter.
        if (isVisible() && watched == m_hostWidget.data())
            hideFromOutside();
        break;
    default:
        break;
    }
    // The event is passed on and not consumed, so the click that hides the popup still reaches the
    // widget it was meant for.
    return QWidget::eventFilter(watched, event);
}

void KFabroCommonPreviewDlg::leaveEvent(QEvent *event)
{
    hide();
    QWidget::leaveEvent(event);
}

void KFabroCommonPreviewDlg::paintFrame(QPainter &painter)
{
    // The colours are fetched anew at each paint, so a theme change needs no further handling.
    // Either label may still be null, which setTextColor() accepts.
    setTextColor(m_titleLabel, themeColor(kDlgClass, QStringLiteral("pictitle-label-text"), QColor(0x36, 0x42, 0x5A)));
    setTextColor(m_sourceLabel, themeColor(kDlgClass, QStringLiteral("imagefrom-text"), QColor(0x99, 0x99, 0x99)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(themeColor(kDlgClass, QStringLiteral("border"), rgba(0xB7BFD033)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedPath(QRectF(rect()), 4));
    // The fill is one pixel smaller on each side, which leaves the border drawn above it visible.
    painter.fillPath(roundedPath(QRectF(rect().adjusted(1, 1, -1, -1)), 4),
                     themeColor(kDlgClass, QStringLiteral("background"), Qt::white));
}

void KFabroCommonPreviewDlg::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    paintFrame(painter);
    if (m_imageLabel) {
        QPen pen(themeColor(kCommonPalette, QStringLiteral("separator-01"), rgba(0x9797971A)), 1);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The line lies one pixel outside the label, because the label is painted after the dialog
        // and would cover anything drawn within its own area.
        painter.drawRect(m_imageLabel->geometry().adjusted(-1, -1, 1, 1));
    }
    // Only one painter may be active on a widget at a time, so this one ends before the base class
    // gets the event.
    painter.end();
    QWidget::paintEvent(event);
}

// ---- layouts ----

namespace {

QLabel *makeTitleLabel(KFabroCommonPreviewDlg *dlg, QLabel *existing, int height, int fontDefault,
                       QSizePolicy::Policy vertical)
{
    // Reuses a label that setTitle() made before the layout existed, so its text is kept.
    QLabel *label = existing ? existing : new QLabel(dlg);
    label->setFixedHeight(scaled(height));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Expanding, vertical);
    label->setFont(labelFont(label, true,
                             scaled(themeHint(kDlgClass, QStringLiteral("pictitle-label-fontSize"), fontDefault))));
    return label;
}

QLabel *makeSourceLabel(KFabroCommonPreviewDlg *dlg)
{
    auto *label = new QLabel(dlg);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    label->setFont(labelFont(label, false, scaled(themeHint(kDlgClass, QStringLiteral("imagefrom-fontSize"), 12))));
    return label;
}

QLabel *makeImageLabel(KFabroCommonPreviewDlg *dlg, const QSize &size)
{
    auto *label = new QLabel(dlg);
    label->setAlignment(Qt::AlignCenter);
    // Needed for the palette's Window brush, set when a picture or the animation is shown, to be
    // painted behind the content.
    label->setAutoFillBackground(true);
    label->installEventFilter(dlg);
    label->setFixedSize(size);
    return label;
}

int halfMargin(const KFabroCommonPreviewDlg *dlg)
{
    // The side margin that centres the image: a dialog 260 wide with an image of 232 gives 14 on
    // each side. An odd difference loses half a pixel, so 29 also gives 14.
    return (dlg->dialogSize().width() - dlg->imageSize().width()) / 2;
}

} // namespace

void KFabroCommonPreviewDlg::initUi()
{
    if (m_layoutBuilt)
        return;
    m_imageLabel = makeImageLabel(this, m_imageSize);
    buildLayoutV1(m_imageLabel);
}

void KFabroCommonPreviewDlg::buildLayoutV1(QWidget *content)
{
    // Set here and not in initUi(), so that building with any other content widget also counts as
    // the one layout the dialog gets.
    m_layoutBuilt = true;
    const int half = halfMargin(this);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(half, 0, half, 0);
    outer->addSpacing(scaled(11));

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = makeTitleLabel(this, m_titleLabel, 17, 13, QSizePolicy::Fixed);
    m_sourceLabel = makeSourceLabel(this);
    titleRow->addWidget(m_titleLabel);
    titleRow->addWidget(m_sourceLabel);
    outer->addLayout(titleRow, 1);
    outer->addSpacing(scaled(12));

    auto *contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->addWidget(content, 0, Qt::AlignCenter);
    outer->addLayout(contentRow, 9);
    outer->addSpacing(scaled(8));

    m_picIdLabel = new KPicIdLabel(this);
    // This caption is not part of the layout but floats over the lower part of the popup, above
    // the image label because it was created later. At 100 percent in a dialog 300 high it starts
    // at 264 and ends 16 above the bottom edge.
    m_picIdLabel->move(half + scaled(8), m_dialogSize.height() - scaled(36));
    m_picIdLabel->setFixedHeight(scaled(20));
    setFixedSize(m_dialogSize);
}

void KFabroCommonPreviewDlgStateV1::initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &)
{
    dlg->initUi();
}

void KFabroCommonPreviewDlgStateV2::updateCaptionVisible(KFabroCommonPreviewDlg *dlg,
                                                         const HoverPreviewParam &param)
{
    if (!dlg->m_picIdLabel || !dlg->m_host)
        return;
    // The parameter is tested first, so the stored setting is not read when the caption is forced.
    // Otherwise only the value "1" shows it.
    const bool visible =
        param.forcePreviewIdVisible ||
        readPluginSettingValue(dlg->m_host->pluginName(), QStringLiteral("previewIdVisible"), true) ==
            QLatin1String("1");
    dlg->m_picIdLabel->setVisible(visible);
}

void KFabroCommonPreviewDlgStateV2::initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param)
{
    if (!dlg->m_layoutBuilt) {
        dlg->m_layoutBuilt = true;
        const int half = halfMargin(dlg);
        const int margin = static_cast<int>(KLiteStyle::dpiScaled(8));
        auto *outer = new QVBoxLayout(dlg);
        outer->setSpacing(0);
        outer->setContentsMargins(half, margin, half, margin);

        auto *imageRow = new QHBoxLayout;
        imageRow->setContentsMargins(0, 0, 0, 0);
        dlg->m_imageLabel = makeImageLabel(dlg, dlg->m_imageSize);
        imageRow->addWidget(dlg->m_imageLabel, 0, Qt::AlignCenter);
        outer->addLayout(imageRow);
        outer->addSpacing(scaled(8));

        auto *titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(0, 0, 0, 0);
        dlg->m_titleLabel = makeTitleLabel(dlg, dlg->m_titleLabel, 22, 14, QSizePolicy::Fixed);
        dlg->m_sourceLabel = makeSourceLabel(dlg);
        titleRow->addWidget(dlg->m_titleLabel);
        titleRow->addWidget(dlg->m_sourceLabel);
        outer->addLayout(titleRow);

        dlg->m_picIdLabel = new KPicIdLabelV2(dlg);
        dlg->m_picIdLabel->setFixedHeight(scaled(20));
        // Unlike in the first layout, the caption is a row of its own below the title, so hiding
        // it lets the popup become shorter.
        outer->addWidget(dlg->m_picIdLabel);

        dlg->setFixedWidth(dlg->m_dialogSize.width());
        dlg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // Only the width is fixed; the height follows the content up to this bound, which is why
        // popupPreview() has the layout activated before placing the window.
        dlg->setMaximumHeight(dlg->m_dialogSize.height() + 24);
    }
    // Runs for each popup, also when the layout exists already, because the parameter and the
    // setting may differ from the last time.
    updateCaptionVisible(dlg, param);
}

void KFabroCommonPreviewDlgStateV3::initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &)
{
    if (dlg->m_layoutBuilt)
        return;
    dlg->m_layoutBuilt = true;
    const int half = halfMargin(dlg);
    const int margin = static_cast<int>(KLiteStyle::dpiScaled(8));
    auto *outer = new QVBoxLayout(dlg);
    outer->setSpacing(0);
    outer->setContentsMargins(half, margin, half, margin);

    dlg->m_imageLabel = makeImageLabel(dlg, dlg->m_imageSize);
    outer->addWidget(dlg->m_imageLabel, 0, Qt::AlignCenter);
    outer->addSpacing(scaled(8));

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    dlg->m_titleLabel = makeTitleLabel(dlg, dlg->m_titleLabel, 22, 14, QSizePolicy::Preferred);
    column->addWidget(dlg->m_titleLabel, 0, Qt::AlignLeft);
    auto *sourceRow = new QHBoxLayout;
    sourceRow->setContentsMargins(0, 0, 0, 0);
    dlg->m_sourceLabel = makeSourceLabel(dlg);
    // The source comes before the caption in this row, so a source text ending in " / " reads on
    // into the caption, as in "Name / ID12".
    sourceRow->addWidget(dlg->m_sourceLabel);
    dlg->m_picIdLabel = new KPicIdLabelV2(dlg);
    // Lets the caption take the width that the source label leaves over, or the whole row when
    // that label is hidden.
    dlg->m_picIdLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    dlg->m_picIdLabel->setFixedHeight(scaled(20));
    sourceRow->addWidget(dlg->m_picIdLabel);
    column->addLayout(sourceRow);
    outer->addLayout(column);

    dlg->setFixedWidth(dlg->m_dialogSize.width());
    dlg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    dlg->setMaximumHeight(dlg->m_dialogSize.height() + 24);
}
