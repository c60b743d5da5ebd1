// The preview objects, one per resource kind, and the parsers of the page's
// arguments for each kind.
//
// A preview keeps one popup per main window (keyed by the window's native id;
// the template kind adds the application, known names only). A cache entry
// whose popup has gone is dropped and a new popup made. Popups without a
// parent window (placement mode 2) belong to the preview and go with it.
// Sizes are logical and scaled by the host's DPI functions; cache names are
// cleaned by the one sanitiser.
// Thread-safety: the UI thread.
#pragma once

#include "ifabrohoverpreviewfunc.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class KxHoverPreviewHandler;

class TextPreviewCallArgsImpl
{
public:
    // "url", "id", "from", "title" and "resType" present and not null: the
    // fields from them and the resource shop's hover file; else false.
    bool parseCallArgs(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg);
};

class KxOnlineHoverPreview : public QObject, public IFabroHoverPreviewFunc
{
    Q_OBJECT
    Q_INTERFACES(IFabroHoverPreviewFunc)
public:
    explicit KxOnlineHoverPreview(QObject *parent);
    ~KxOnlineHoverPreview() override;

    void initHoverPreviewDlg(HoverPreviewParam param) override;
    KFabroCommonPreviewDlg *previewDlg() override;
    void show(KxWebViewJSContext &context) override;
    void hide() override;
    void setHandler(QObject *handler) override;
    bool isVisible() override;

    virtual bool showPreview(const QVariantMap &params, QString &errorMsg);
    virtual bool isCursorOnPreview();
    virtual void hidePreview();

    // The placement mode of a page mode: 0 → 1, 1 → 2, 2 → 0, 3 → 2, 4 → 2,
    // 5 → 3, anything else 4 (nothing placed).
    static int placementForPageMode(int pageMode);
    // The translatable texts of the previews.
    static QString translated(const char *text);

protected:
    KxHoverPreviewHandler *hoverHandler() const;
    // The handler's widget, or null.
    QWidget *relativeWidget() const;
    // The main window of the handler's widget; null when none.
    QWidget *relativeMainWindow() const;
    static QString windowKey(QWidget *mainWindow);
    // A new host over the handler's script object, or null.
    KFabroCommonPreviewHost *makeHost() const;
    // The live popup cached under `key`; a dead entry is dropped.
    KFabroCommonPreviewDlg *cachedDialog(const QString &key);
    // Makes the popup (parent, host, param), remembering those without parent.
    KFabroCommonPreviewDlg *rememberDialog(const QString &key, KFabroCommonPreviewDlg *dialog);
    // The kind's popup class; the base makes the common dialog.
    virtual KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                 const HoverPreviewParam &param);
    // The template popups: the page's (vyp, once the page widget exists) or
    // the common one; null where this build has no such popup.
    static KFabroCommonPreviewDlg *createTemplateDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                        const HoverPreviewParam &param, bool webPage);
    static KFabroCommonPreviewDlg *createCustomFontDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                                          const HoverPreviewParam &param);
    // The base preparation; `withFallbackTitle` and `withBackground` choose
    // what the found or made popup gets.
    void prepareDialog(const HoverPreviewParam &param, bool withFallbackTitle, bool withBackground);

    QMap<QString, QPointer<KFabroCommonPreviewDlg>> m_dialogCache;
    QPointer<KFabroCommonPreviewDlg> m_dialog;
    QPointer<QObject> m_handler;
    QList<QPointer<KFabroCommonPreviewDlg>> m_parentless;
};

class KxChartHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxChartHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxSmartGraphHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxSmartGraphHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxFontHoverPreview : public KxOnlineHoverPreview, public TextPreviewCallArgsImpl
{
public:
    explicit KxFontHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

class KxIconHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxIconHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

class KxPictureHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxPictureHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxTextBoxHoverPreview : public KxOnlineHoverPreview, public TextPreviewCallArgsImpl
{
public:
    explicit KxTextBoxHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;
    void hide() override;
    bool showPreview(const QVariantMap &params, QString &errorMsg) override;

    KFabroCommonPreviewDlg *horizontalDialog() const { return m_horizontalDialog.data(); }
    KFabroCommonPreviewDlg *verticalDialog() const { return m_verticalDialog.data(); }

private:
    QPointer<KFabroCommonPreviewDlg> m_horizontalDialog;
    QPointer<KFabroCommonPreviewDlg> m_verticalDialog;
};

class KxWordArtHoverPreview : public KxOnlineHoverPreview, public TextPreviewCallArgsImpl
{
public:
    explicit KxWordArtHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxTemplateHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxTemplateHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;
    // The application part of the cache key: a known application name, else
    // empty, so that a page cannot grow the cache.
    static QString appKey(const QString &appType);
};

class KxSmartTemplateHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxSmartTemplateHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;
};

class KxPictureFrameHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxPictureFrameHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxPictureMaskHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxPictureMaskHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

class KxFabroTableHoverPreview : public KxOnlineHoverPreview
{
    Q_OBJECT
public:
    explicit KxFabroTableHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

class KxDataReportHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxDataReportHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxResumeHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxResumeHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxCustomFontHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxCustomFontHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;
};

class KxRivovedizHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxRivovedizHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

class KxOnlineBulletHoverPreview : public KxOnlineHoverPreview, public TextPreviewCallArgsImpl
{
public:
    explicit KxOnlineBulletHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
};

class KxToSmartArtHoverPreview : public KxOnlineHoverPreview
{
public:
    explicit KxToSmartArtHoverPreview(QObject *parent) : KxOnlineHoverPreview(parent) {}
    bool getHoverPreviewParam(const QVariantMap &args, HoverPreviewParam &param, QString &errorMsg) override;
    void initHoverPreviewDlg(HoverPreviewParam param) override;

protected:
    KFabroCommonPreviewDlg *createDialog(QWidget *parent, KFabroCommonPreviewHost *host,
                                         const HoverPreviewParam &param) override;
};

// Diagrams of the outside diagram service: the bullet's parser.
class KxOnlineProcessOnHoverPreview : public KxOnlineBulletHoverPreview
{
public:
    explicit KxOnlineProcessOnHoverPreview(QObject *parent) : KxOnlineBulletHoverPreview(parent) {}
};
