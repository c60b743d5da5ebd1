// A one-line promotional banner that a page or panel of the resource service
// embeds: an icon, a description, an optional link text and a close button.
//
// It asks the service's activity configuration (the setting
// "kfabrocommon"/"activityConfigUrl", https only, no built-in address) which
// activity to show for its channel, shows it with its icon (downloaded into
// "<office data>/<module>/icons"), follows its link when clicked (http and
// https only), and stays closed for closeInterval after the user closed it
// (stored per module, channel and application). Signed out, it becomes a
// sign-in prompt when the embedding code gave it a prompt text
// (setLoginParams). Its display and clicks are reported as
// "<reportPrefix>_display" and "<reportPrefix>_click".
//
// One configuration request of any banner runs at a time in the process; it
// ends, with its answer or its failure, within kActivityQueryTimeoutMs. Late
// answers to a banner that is gone are dropped, and the process-wide mark
// is cleared on every ending.
//
// Values from the server are checked before they name anything: the icon's
// file name goes through sanitizedPathComponent (an empty result shows the
// default icon), the icon address and the link must be http or https, and the
// icon is decoded within the preview images' bounds.
// Thread-safety: the UI thread.
#pragma once

#include "kfabroclickablelabel.h"

#include <QColor>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

// The values the embedding code does not give: how long a closed banner stays
// closed, how often it asks again, the first part of its report names, and
// the time limit of one configuration request.
constexpr qint64 kActivityCloseIntervalMs = 24LL * 3600 * 1000;
constexpr int kActivityRetryIntervalMs = 30 * 60 * 1000;
constexpr char kActivityReportPrefix[] = "fabro_activity";
constexpr int kActivityQueryTimeoutMs = 15000;

class KFabroActivityWidget : public QWidget
{
    Q_OBJECT
public:
    struct ActivityConfig
    {
        QString text;
        int colorType = 0;
        QString dicText;
        QString iconPic;
        int jumpType = 0;
        QString link;
        QHash<QString, QString> reportParams;

        void clear() { *this = ActivityConfig(); }
    };

    KFabroActivityWidget(const QString &moduleName, const QString &channelCode, QWidget *parent = nullptr);
    ~KFabroActivityWidget() override;

    void setReportPrefix(const QString &prefix) { reportPrefix = prefix; }
    void setDelegateJump(bool delegate) { delegateJump = delegate; }
    void setCloseInterval(qint64 ms) { closeInterval = ms; }
    // "text": the prompt's description; the whole map goes to the sign-in.
    void setLoginParams(const QVariantMap &params) { loginParams = params; }

    // The first request now, then one every retry interval.
    void start();
    // A request now (queryActivityConfig), and a retry now (onRetryQuery).
    void requestActivityConfig() { queryActivityConfig(); }
    void retryNow() { onRetryQuery(); }

    void setBannerVisible(bool want);
    void reportActivity(const QString &action);
    bool mayShowAfterClose();

    const ActivityConfig &activityConfig() const { return config; }
    bool isBannerShown() const { return shown; }
    QLabel *iconWidget() const { return iconLabel; }
    KFabroClickableLabel *descriptionWidget() const { return descriptionLabel; }
    KFabroClickableLabel *jumpWidget() const { return jumpLabel; }
    QPushButton *closeWidget() const { return closeButton; }
    QTimer &retryTimerRef() { return retryTimer; }
    // The colour pair (frame, fill) of the current colour type.
    QList<QColor> currentColours() const;

    // Whether a configuration request of any banner is on its way.
    static bool isQueryRunning();

signals:
    void sigClickJump(int jumpType, QVariantMap jumpParam);
    void sigClickClose();
    void sigShow();
    void sigHide();
    void sigResize(QSize size);

private slots:
    void onClickJump();
    void onClickClose();
    void onClickText();
    void queryActivityConfig();
    void onSkinChanged();
    void onRetryQuery();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isConfigValid() const;
    void parseConfig(const QJsonObject &root);
    void applyConfig();
    void showLoginPrompt();
    void showIconFile(const QString &path);
    void showDefaultIcon();
    // "<module>/fabro_activity/<channel>" and "<application>_last_close_time".
    QString closeTimeKey() const;

    QString channelCode;
    QString moduleName;
    QString reportPrefix = QLatin1String(kActivityReportPrefix);
    bool delegateJump = false;
    ActivityConfig config;
    QPointer<QLabel> iconLabel;
    QPointer<KFabroClickableLabel> descriptionLabel;
    QPointer<KFabroClickableLabel> jumpLabel;
    QPointer<QPushButton> closeButton;
    QList<QList<QColor>> colourTable;
    qint64 lastQueryTime = 0;
    bool shown = false;
    qint64 closeInterval = kActivityCloseIntervalMs;
    QTimer retryTimer;
    QVariantMap loginParams;
};

namespace fabro {
namespace detail {
// The time limit of the configuration requests (kActivityQueryTimeoutMs
// unless a test shortens it); 0 or less puts the default back.
void setActivityQueryTimeout(int ms);
} // namespace detail
} // namespace fabro
