// The popups of the kinds that show their resource differently: an icon on
// a hatched canvas, a table image on white, a diagram centred on white, a
// picture mask laid over its picture, a font beside the font drop-down, the
// designs of the outside design service.
// Thread-safety: the UI thread.
#pragma once

#include <kfabrocommonpreviewdlg.h>

#include <QImage>
#include <QMap>
#include <QString>

// The file name of an address: the text before its first "?" (unless it
// starts with one), read as a path.
QString fileNameFromUrl(const QString &url);

// Renders the picture of the shape selected in the document of the main
// window of `widget` into `out`; false when there is none.
bool renderSelectedPicture(QWidget *widget, QImage *out);

class KRivovedizPreviewWidget : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    using KFabroCommonPreviewDlg::KFabroCommonPreviewDlg;
    void popupPreview(const HoverPreviewParam &param) override;
};

class KFontPreviewWidget : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    using KFabroCommonPreviewDlg::KFabroCommonPreviewDlg;
    void popupPreview(const HoverPreviewParam &param) override;
    // Beside the host's popup window that holds the host widget; false
    // without one.
    bool moveBesideHost() override;
};

class KFabroIconPreviewDlg : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    KFabroIconPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host, const HoverPreviewParam &param);
    void popupPreview(const HoverPreviewParam &param) override;
    void showImageFile(const QString &path) override;
    void setLayoutVersion(const QString &version) override;
    // The icon fitted into fitSize, centred on the canvas, hatched when asked.
    QPixmap scaledPixmap(const QPixmap &source) override;

    // The stripes' count for a canvas (the hatch's rows).
    static int stripeCount(const QSize &canvas);

private:
    bool m_drawSlash = false;
    QSize m_canvasSize;
    QSize m_fitSize;
};

class KFabroTablePreviewDlg : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    using KFabroCommonPreviewDlg::KFabroCommonPreviewDlg;
    void resizeByParam(const HoverPreviewParam &param) override;
    // Fully transparent pixels become white, then the common fitting.
    QPixmap scaledPixmap(const QPixmap &source) override;
};

class KFabroTxToDgmPreviewDlg : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    using KFabroCommonPreviewDlg::KFabroCommonPreviewDlg;
    void setLayoutVersion(const QString &version) override;
    QPixmap scaledPixmap(const QPixmap &source) override;
};

// Downloads the picture and the mask of a preview as one batch and paints the
// pair. Entries of batches that fail or are overtaken by a newer preview are
// dropped when their batch ends.
class KPicMaskPreviewDlg : public KFabroCommonPreviewDlg
{
    Q_OBJECT
public:
    KPicMaskPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host, const HoverPreviewParam &param);
    void popupPreview(const HoverPreviewParam &param) override;

    // "<resource shop>/picturemask/<id>_preview"; empty for an id that cleans
    // to nothing.
    static QString previewFolder(const QString &id);

    bool maskReady() const { return m_maskReady; }
    QImage pictureImage() const { return m_pictureImage; }
    QImage maskImage() const { return m_maskImage; }
    QStringList pendingIds() const { return m_pendingParams.keys(); }

public slots:
    void onResDownloadSuccess(QString resId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onResDownloadError(const QString &resId);

    QString m_resId;
    QMap<QString, HoverPreviewParam> m_pendingParams;
    QImage m_pictureImage;
    QImage m_maskImage;
    bool m_maskReady = false;
};
