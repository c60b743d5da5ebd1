// The hover-preview popup: a borderless tool window beside a page of the
// resource service that shows the large preview of the resource under the
// pointer, with its title, source and id caption.
//
// The opener makes one dialog per main window and hands it a HoverPreviewParam
// for every preview (popupPreview); the dialog keeps its first layout for its
// life (V1, V2 or V3 by the parameter's layoutVersion). The image comes from
// the parameter's local file when it exists, else from its address through
// the host's download manager into that file, under a loading animation.
// Placement modes: 0 beside the task pane, 1 beside the host widget (not
// below its bottom), 2 beside it within the screen, 3 below or above it; any
// other mode fills the dialog and leaves it hidden.
//
// Guarantees:
// - A download belongs to the image id it was started for: a later preview
//   of another id cancels it (and its late result would be dropped anyway);
//   every download gives up after kImageDownloadLimitMs.
// - Image files are read through the bounds of kxpreviewimage.h: 5,000,000
//   bytes or more, or more pixels than the bound, show an empty image.
// - An outside click, wheel, the deactivation of a main window or the hiding
//   of the host widget hides the dialog and tells the host (onPreviewHidden);
//   leaving the dialog with the mouse hides it without telling.
// - The dialog owns its host object and removes its event filters when it goes.
// Thread-safety: the UI thread.
#pragma once

#include <kdownloadmgr.h>

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QMovie;
class KPicIdLabel;
class KFabroCommonPreviewDlg;
class IFabroCommonPreviewDlgState;

// What the dialog talks to: whoever opened it for a page.
class KFabroCommonPreviewHost
{
public:
    virtual ~KFabroCommonPreviewHost() = default;
    // The widget the dialog belongs to, or null.
    virtual QObject *hostWidget() = 0;
    // The plug-in of the page; names its settings.
    virtual QString pluginName() = 0;
    // The dialog hid itself after an outside action.
    virtual void onPreviewHidden() = 0;
    virtual void callbackToJS(const QString &callback, const QString &result, bool flag) = 0;
};

// The id caption: a translucent bubble with its text centred.
class KPicIdLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KPicIdLabel(QWidget *parent = nullptr);
    virtual void setContentWidth(int width);
    void setText(const QString &text);
    QString text() const;
    // The label that shows the caption's text.
    QLabel *textLabel() const { return m_captionLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QLabel *m_textLabel;
    QLabel *m_captionLabel;
};

// The caption of layouts V2 and V3: plain text on the left, no bubble.
class KPicIdLabelV2 : public KPicIdLabel
{
    Q_OBJECT
public:
    explicit KPicIdLabelV2(QWidget *parent = nullptr);
    void setContentWidth(int width) override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class KFabroCommonPreviewDlg : public QWidget
{
    Q_OBJECT
public:
    // A download of a preview image gives up after this long.
    static constexpr int kImageDownloadLimitMs = 30000;

    struct HoverPreviewParam
    {
        QSize dialogSize;
        QSize imageSize;
        QSize fitSize;
        int placementMode = 0;
        bool showPreviewBackground = false;
        QString url;
        QString localPath;
        QString id;
        QString picIdText;
        QString source;
        bool onlyWhileHostVisible = true;
        bool horizontal = true;
        QString taskPaneCommandId;
        QString title;
        bool drawSlash = false;
        QSize canvasSize;
        bool useSelectImg = false;
        QString maskUrl;
        int alignTop = 0;
        QString appType = QLatin1String("");
        bool bUserRes = false;
        QString userResText = QLatin1String("");
        QString previewPageUrl = QLatin1String("");
        QString layoutVersion = QLatin1String("");
        bool forcePreviewIdVisible = false;
    };

    // Takes ownership of `host` (may be null).
    KFabroCommonPreviewDlg(QWidget *parent, KFabroCommonPreviewHost *host, const HoverPreviewParam &param);
    ~KFabroCommonPreviewDlg() override;

    virtual void popupPreview(const HoverPreviewParam &param);
    virtual void resizeByParam(const HoverPreviewParam &param);
    virtual void showImageFile(const QString &path);
    virtual void showPixmap(const QPixmap &pixmap);
    virtual void initUi();
    virtual bool moveBesideHost();
    virtual void setLayoutVersion(const QString &version);
    virtual QPixmap scaledPixmap(const QPixmap &source);

    // A new widget (not null, not the one held) takes the filter and the mode.
    void setHostWidget(QObject *widget, int placementMode);
    void setTitle(const QString &title);
    void setShowPreviewBackground(bool show) { m_showPreviewBackground = show; }
    QString getImgId() const { return m_imgId; }
    void downloadImage(const QString &url, const QString &savePath, const QString &imgId);
    bool isCursorInside() const;
    void updateLabelsVisible();
    bool moveBesideHostAligned(int align);

    // Placement modes 2, 3 and 0; false (nothing moved) without a host widget.
    bool moveBesideHostInScreen();
    bool moveBelowHost();
    bool moveBesideTaskPane();

    // Reads the file into the image area (GIFs play); an empty image when it
    // is too large or does not load.
    void loadImage(const QString &path);

    KFabroCommonPreviewHost *host() const { return m_host; }
    QObject *hostWidget() const { return m_hostWidget.data(); }
    int placementMode() const { return m_placementMode; }
    QSize imageSize() const { return m_imageSize; }
    QSize dialogSize() const { return m_dialogSize; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *imageLabel() const { return m_imageLabel; }
    QLabel *sourceLabel() const { return m_sourceLabel; }
    KPicIdLabel *picIdLabel() const { return m_picIdLabel; }
    QMovie *loadingMovie() const { return m_loadingMovie; }
    QPixmap pixmap() const { return m_pixmap; }
    IFabroCommonPreviewDlgState *layoutState() const { return m_state; }

    // The available geometry of the screen containing `point`: else of the
    // host widget's screen, else the primary screen's.
    QRect availableScreenAt(const QPoint &point) const;

private slots:
    void onDownloadImageSuccess(TASKID id, QString savePath);
    void onDownloadImageFailed(TASKID id, KDownloadErrorInfo errorInfo);
    void onDownloadImageProgress(TASKID id, qlonglong totalBytes, qlonglong receivedBytes);
    // The commercial mark of a preview: no preview here carries one.
    void onCommercialClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    // Stops the loading movie (when there is one).
    void stopLoadingMovie();
    // The steps of a show, for the dialogs that change some of them: whether
    // the host allows it, the image or its download, the image id (which
    // cancels the downloads of other ids) and the caption.
    bool hostAllowsShow(const HoverPreviewParam &param) const;
    void showImageOrDownload(const HoverPreviewParam &param);
    void setImgId(const QString &imgId);
    void showCaption(const HoverPreviewParam &param);
    // The title's text for the label: elided at the right to the label's width
    // when longer than 6 characters and wider than the label.
    void applyTitle(const QString &title);
    // Layout V1 around `content` (the image label, or what shows the
    // preview instead of it).
    void buildLayoutV1(QWidget *content);
    // Whether `window` is this popup or a window of its own (its shadow frame).
    bool ownsWindow(const QWidget *window) const;
    // Hides after an outside action, telling the host.
    void hideFromOutside();
    // Paints the frame and background (without the separator).
    void paintFrame(QPainter &painter);

public:
    // Runs the placement of `mode` (1 with `alignTop`); false when nothing was placed.
    bool placeByMode(int mode, int alignTop);

protected:

    QPixmap m_pixmap;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_imageLabel = nullptr;
    KPicIdLabel *m_picIdLabel = nullptr;
    QLabel *m_sourceLabel = nullptr;
    KFabroCommonPreviewHost *m_host = nullptr;
    QString m_imgId;
    int m_placementMode = 0;
    QPointer<QObject> m_hostWidget;
    QString m_taskPaneCommandId;
    QSize m_imageSize;
    QSize m_dialogSize;
    QMovie *m_loadingMovie = nullptr;
    bool m_showPreviewBackground = false;
    bool m_layoutBuilt = false;
    IFabroCommonPreviewDlgState *m_state = nullptr;

    friend class KFabroCommonPreviewDlgStateV1;
    friend class KFabroCommonPreviewDlgStateV2;
    friend class KFabroCommonPreviewDlgStateV3;
};

using HoverPreviewParam = KFabroCommonPreviewDlg::HoverPreviewParam;

class IFabroCommonPreviewDlgState
{
public:
    virtual ~IFabroCommonPreviewDlgState() = default;
    virtual void initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param) = 0;
};

class KFabroCommonPreviewDlgStateV1 : public IFabroCommonPreviewDlgState
{
public:
    void initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param) override;
};

class KFabroCommonPreviewDlgStateV2 : public IFabroCommonPreviewDlgState
{
public:
    void initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param) override;

protected:
    // The caption's visibility: forced, or the plug-in's "previewIdVisible" is "1".
    static void updateCaptionVisible(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param);
};

class KFabroCommonPreviewDlgStateV3 : public KFabroCommonPreviewDlgStateV2
{
public:
    void initLayout(KFabroCommonPreviewDlg *dlg, const HoverPreviewParam &param) override;
};
