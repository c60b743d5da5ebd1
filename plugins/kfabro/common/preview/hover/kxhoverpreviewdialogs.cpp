/*
 * Implements the popups that differ from the common preview dialog, mostly by overriding single
 * steps of it: how the pixmap is composed, how the dialog is sized or where it is placed. The
 * picture mask popup goes further: it starts a batch download, remembers the parameters under the
 * resource id, and paints picture and mask itself once the batch for the current id has ended.
 * Popups are reused for later previews, so state that belongs to one preview is reset when the
 * next one begins.
 */
#include "kxhoverpreviewdialogs.h"

#include <kappskin.h>
#include <kfabrobatchdownload.h>
#include <kfabroresourcepaths.h>
#include <kpicturemixer.h>
#include <kxapphelpers.h>
#include <kxapplication.h>
#include <kxpreviewimage.h>
#include <kxpreviewplacement.h>
#include <klitestyle.h>
#include <kpopupwidget.h>
#include <kzolqstyle.h>
#include <vmoshapes.h>

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

int scaled(double value)
{
    return static_cast<int>(KZOLQStyle::dpiScaled(value));
}

// Shrinks a pixmap to fit the target and leaves one that is smaller in both directions unscaled.
// Scaling with the aspect ratio kept already fits both sides, so the second step matters for
// narrow, tall sources: for a 200x200 target, 400x100 becomes 200x50 in the first step, and
// 100x400 becomes 50x200 in the second.
QPixmap fitted(const QPixmap &source, const QSize &target)
{
    QPixmap result = source;
    if (result.width() >= target.width())
        result = result.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (result.height() >= target.height())
        result = result.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return result;
}

// Tries the file by path first and then its bytes from memory. The size is checked again before
// readAll(), so that an oversized file is not pulled into memory by the second attempt.
QImage readMask(const QString &path)
{
    QImage image = previewimage::readImageFile(path);
    if (!image.isNull())
        return image;
    QFile file(path);
    if (!previewimage::fileWithinBound(path) || !file.open(QIODevice::ReadOnly))
        return QImage();
    return previewimage::readImageData(file.readAll());
}

} // namespace

// "a/b.png?x=1" gives "b.png". A path ending in a slash gives an empty name, which the mask popup
// treats as having no file to fetch.
QString fileNameFromUrl(const QString &url)
{
    const int query = url.indexOf(QLatin1Char('?'));
    const QString path = query > 0 ? url.left(query) : url;
    return QFileInfo(path).fileName();
}

// Takes item 1 of the mixer's selection range and has the mixer render it. `out` is written on
// success alone, so a caller that reuses an image must clear it beforehand.
bool renderSelectedPicture(QWidget *widget, QImage *out)
{
    if (!widget || !out || !KxApplication::findRelativeMainWindowX(widget))
        return false;
    IKApplication *application = KxApplication::coreApplication();
    IKServiceProvider *provider = application ? application->getServiceProvider() : nullptr;
    IPicturePowerMixer *mixer = provider ? provider->pictureMixer() : nullptr;
    if (!mixer)
        return false;
    oldapi::VmoShapeRange *range = nullptr;
    mixer->selectionRangeForMixer(nullptr, &range, 0);
    if (!range)
        return false;
    oldapi::VmoShape *shape = nullptr;
    const bool found = SUCCEEDED(range->Item(1, &shape)) && shape;
    // The range is released before the result is tested, so both outcomes give the reference back.
    // The shape is held until the rendering call has returned.
    range->Release();
    if (!found)
        return false;
    QImage image;
    const bool rendered = SUCCEEDED(mixer->renderSelection(shape, &image, nullptr, nullptr, nullptr));
    shape->Release();
    if (!rendered || image.isNull())
        return false;
    *out = image;
    return true;
}

// ---- KRivovedizPreviewWidget ----

void KRivovedizPreviewWidget::popupPreview(const HoverPreviewParam &param)
{
    if (!hostAllowsShow(param))
        return;
    initUi();
    showImageOrDownload(param);
    setImgId(param.id);
    showCaption(param);
    if (m_sourceLabel)
        m_sourceLabel->setText(param.bUserRes ? param.userResText : param.source);
    // The popup is shown only if a place was found for it.
    if (placeByMode(m_placementMode, param.alignTop))
        show();
    if (!param.title.isEmpty())
        setTitle(param.title);
}

// ---- KFontPreviewWidget ----

void KFontPreviewWidget::popupPreview(const HoverPreviewParam &param)
{
    KFabroCommonPreviewDlg::popupPreview(param);
}

bool KFontPreviewWidget::moveBesideHost()
{
    QWidget *popup = qobject_cast<QWidget *>(hostWidget());
    // Climbs from the host widget to the nearest enclosing popup window, so that the preview lands
    // beside the whole drop-down instead of covering part of it.
    while (popup && !qobject_cast<KPopupWidget *>(popup))
        popup = popup->parentWidget();
    if (!popup)
        return false;
    const QPoint anchor = popup->mapToGlobal(QPoint(0, 0));
    const QRect screen = availableScreenAt(anchor);
    const int right = anchor.x() + popup->width();
    const int gap = static_cast<int>(KLiteStyle::dpiScaled(2));
    // The same side rule as besideHost(), with the popup window as the host; the vertical position
    // is clamped to the screen separately.
    const int x = width() + right <= screen.left() + screen.width() ? right + gap : anchor.x() - width() - gap;
    move(x, previewplacement::centredOnCursorY(QCursor::pos().y(), height(), screen));
    return true;
}

// ---- KFabroIconPreviewDlg ----

KFabroIconPreviewDlg::KFabroIconPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host,
                                           const HoverPreviewParam &param)
    : KFabroCommonPreviewDlg(parent, host, param),
      m_drawSlash(param.drawSlash),
      m_canvasSize(param.canvasSize),
      m_fitSize(param.fitSize)
{}

void KFabroIconPreviewDlg::popupPreview(const HoverPreviewParam &param)
{
    // The hatch flag follows each preview and is set before the common code runs, so a pixmap
    // composed from there on sees the new value. Canvas and fit size stay as the constructor
    // received them.
    m_drawSlash = param.drawSlash;
    KFabroCommonPreviewDlg::popupPreview(param);
}

// The requested version is ignored: this popup is fixed to the "V2" layout.
void KFabroIconPreviewDlg::setLayoutVersion(const QString &)
{
    KFabroCommonPreviewDlg::setLayoutVersion(QStringLiteral("V2"));
}

void KFabroIconPreviewDlg::showImageFile(const QString &path)
{
    if (m_imageLabel && isDarkSkin()) {
        QPalette palette = m_imageLabel->palette();
        palette.setBrush(QPalette::Window,
                         KDrawHelper::getColorFromTheme(QStringLiteral("CommonPalette"), QStringLiteral("status-02"),
                                                        QColor(0xFF, 0xFF, 0xFF)));
        m_imageLabel->setPalette(palette);
    }
    loadImage(path);
}

// Counts the rows from minus half the diagonal to plus half, both ends included. A 300x400 canvas
// has a diagonal of 500; with a step of 20 the rows run from -250 to 250, which makes 26. A step
// of zero would never end the loop, hence the early return.
int KFabroIconPreviewDlg::stripeCount(const QSize &canvas)
{
    const double diagonal = std::sqrt(double(canvas.width()) * canvas.width() + double(canvas.height()) * canvas.height());
    const int step = scaled(20);
    if (step <= 0)
        return 0;
    int count = 0;
    for (int k = 0; static_cast<int>(-diagonal / 2) + k * step <= diagonal / 2; ++k)
        ++count;
    return count;
}

QPixmap KFabroIconPreviewDlg::scaledPixmap(const QPixmap &source)
{
    const QPixmap icon = fitted(source, m_fitSize);
    QPixmap canvas(m_canvasSize);
    // A new QPixmap has undefined content, so it is cleared before anything is drawn.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawPixmap((canvas.width() - icon.width()) / 2, (canvas.height() - icon.height()) / 2, icon);
    if (m_drawSlash) {
        QColor color(198, 206, 214);
        color.setAlphaF(isDarkSkin() ? 0.1 : 0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const double diagonal =
            std::sqrt(double(canvas.width()) * canvas.width() + double(canvas.height()) * canvas.height());
        const int step = scaled(20);
        const int thickness = scaled(4);
        // With the origin at the centre, the rotation turns the hatch about the middle of the
        // canvas. A square with the diagonal as its side covers the canvas at any angle, so no
        // corner stays bare. Turning by 315 degrees makes the horizontal bars rise to the right,
        // and they lie over the icon drawn before.
        painter.translate(canvas.width() / 2, canvas.height() / 2);
        painter.rotate(315);
        const int count = stripeCount(canvas.size());
        for (int k = 0; k < count; ++k) {
            painter.drawRect(QRect(static_cast<int>(-diagonal / 2), static_cast<int>(-diagonal / 2) + k * step,
                                   static_cast<int>(diagonal), thickness));
        }
    }
    return canvas;
}

// ---- KFabroTablePreviewDlg ----

void KFabroTablePreviewDlg::resizeByParam(const HoverPreviewParam &param)
{
    m_imageSize = param.imageSize;
    m_dialogSize = param.dialogSize;
    if (m_imageLabel)
        m_imageLabel->setFixedSize(m_imageSize);
    setFixedSize(m_dialogSize);
}

QPixmap KFabroTablePreviewDlg::scaledPixmap(const QPixmap &source)
{
    // ARGB32 gives each pixel 32 bits with unmultiplied colour, which the QRgb access below relies
    // on. Partly transparent pixels keep their value; the replacement happens before scaling, so
    // smoothing blends edges with white.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                line[x] = qRgba(255, 255, 255, 255);
        }
    }
    return KFabroCommonPreviewDlg::scaledPixmap(QPixmap::fromImage(image));
}

// ---- KFabroTxToDgmPreviewDlg ----

void KFabroTxToDgmPreviewDlg::setLayoutVersion(const QString &)
{
    KFabroCommonPreviewDlg::setLayoutVersion(QStringLiteral("V2"));
}

QPixmap KFabroTxToDgmPreviewDlg::scaledPixmap(const QPixmap &source)
{
    // Without a label the image size stands in, so the result has the size of the area it is meant
    // for.
    const QSize label = m_imageLabel ? m_imageLabel->size() : m_imageSize;
    const QPixmap diagram = fitted(source, label);
    QPixmap result(label);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawPixmap((label.width() - diagram.width()) / 2, (label.height() - diagram.height()) / 2, diagram);
    return result;
}

// ---- KPicMaskPreviewDlg ----

KPicMaskPreviewDlg::KPicMaskPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host,
                                       const HoverPreviewParam &param)
    : KFabroCommonPreviewDlg(parent, host, param)
{
    // The manager is shared, so errors of batches started elsewhere arrive too; removing an id
    // that is not pending does nothing. With `this` as context, the connection ends with the
    // dialog.
    connect(KFabroBatchDownloadMgr::instance(), &KFabroBatchDownloadMgr::downloadError, this,
            [this](const QString &resId, KFabroDownloadErrorInfo) { onResDownloadError(resId); });
}

QString KPicMaskPreviewDlg::previewFolder(const QString &id)
{
    // The id becomes a folder name, so it is cleaned first. An empty result makes popupPreview()
    // skip the download.
    const QString name = sanitizedPathComponent(id);
    if (name.isEmpty())
        return QString();
    const QString shop = getResourceShopDir(QStringLiteral("picturemask"), QString());
    if (shop.isEmpty())
        return QString();
    return QDir::cleanPath(shop) + QDir::separator() + name + QStringLiteral("_preview");
}

void KPicMaskPreviewDlg::popupPreview(const HoverPreviewParam &param)
{
    // Until the new pair has arrived, paintEvent() draws just the frame, not the previous pair.
    m_maskReady = false;
    const QString folder = previewFolder(param.id);
    m_resId = param.id;
    if (!folder.isEmpty()) {
        // Describes one file of the batch, or returns an empty record when the address or its file
        // name is missing. onResDownloadSuccess() derives the name the same way to find the file
        // again, so both places must change together.
        auto record = [&](const QString &url, const QString &suffix, const QString &type) {
            KFabroBatchDownloadData data;
            const QString name = sanitizedPathComponent(fileNameFromUrl(url));
            if (url.isEmpty() || name.isEmpty())
                return data;
            data.urls = QStringList{url};
            data.fileName = name;
            data.param.resId = param.id + suffix;
            data.param.resType = type;
            return data;
        };
        const QList<KFabroBatchDownloadData> files{
            record(param.url, QStringLiteral("_pic"), QStringLiteral("pictures")),
            record(param.maskUrl, QStringLiteral("_mask"), QStringLiteral("picturemask"))};
        // Stored before the start, so that a result delivered during the call would find its
        // entry; a refused start takes it out again.
        m_pendingParams.insert(param.id, param);
        QDir().mkpath(folder);
        if (!KFabroBatchDownloadMgr::instance()->startDownload(param.id, folder, files, false, QString(),
                                                               QVariantMap()))
            m_pendingParams.remove(param.id);
    }
    KFabroCommonPreviewDlg::popupPreview(param);
}

void KPicMaskPreviewDlg::onResDownloadError(const QString &resId)
{
    m_pendingParams.remove(resId);
}

void KPicMaskPreviewDlg::onResDownloadSuccess(QString resId)
{
    // Batches can end in another order than they began. One that is not for the latest id must not
    // replace the images.
    if (resId != m_resId) {
        // An earlier preview's batch: its pair is not shown any more.
        m_pendingParams.remove(resId);
        return;
    }
    m_maskReady = true;
    const auto found = m_pendingParams.constFind(resId);
    if (found != m_pendingParams.constEnd()) {
        const HoverPreviewParam p = found.value();
        const QString folder = previewFolder(p.id) + QDir::separator();
        m_maskImage = readMask(folder + sanitizedPathComponent(fileNameFromUrl(p.maskUrl)));
        if (p.useSelectImg) {
            // A failed rendering leaves the image untouched, so clearing it first keeps the
            // previous preview's picture from appearing under the new mask.
            m_pictureImage = QImage();
            renderSelectedPicture(qobject_cast<QWidget *>(hostWidget()), &m_pictureImage);
        } else {
            m_pictureImage = previewimage::readImageFile(folder + sanitizedPathComponent(fileNameFromUrl(p.url)));
        }
        // The label is a child widget and would cover what paintEvent() draws on the dialog
        // itself.
        stopLoadingMovie();
        if (m_imageLabel)
            m_imageLabel->hide();
        m_pendingParams.remove(resId);
    }
    update();
}

void KPicMaskPreviewDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter);
    if (!m_maskReady)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Both images are stretched to the same rectangle, so they line up whatever their own sizes
    // are. The mask is drawn second, to lie over the picture.
    const QRect target(QPoint(scaled(8), scaled(40)), m_imageSize);
    painter.drawImage(target, m_pictureImage);
    painter.drawImage(target, m_maskImage);
}
