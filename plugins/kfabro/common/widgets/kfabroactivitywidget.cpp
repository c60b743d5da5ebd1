#include "kfabroactivitywidget.h"

#include <kdownloadhost.h>
#include <kfabroclickablelabel.h>
#include <kfabroclock.h>
#include <kfabrocommonhelper.h>
#include <kfabrolog.h>
#include <kfabrologinmanager.h>
#include <kfabrosharedmemory.h>
#include <kuploadhost.h>
#include <kxapphelpers.h>
#include <kxpreviewimage.h>

#include <jsonhelper.h>
#include <kappskin.h>
#include <kdcinfo.h>
#include <kfabroappconfighelper.h>
#include <krt/krt.h>
#include <ksettings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace {

const char kCommonGroup[] = "kfabrocommon";
const char kConfigUrlKey[] = "activityConfigUrl";
const qint64 kMinQueryGapMs = 2000;

bool activityQueryRunning = false;
int g_queryTimeoutMs = kActivityQueryTimeoutMs;

QString appNameLower()
{
    return QCoreApplication::applicationName().toLower();
}

// The configured endpoint, or an invalid address when none is usable.
QUrl activityConfigUrl()
{
    KPluginsSettings settings;
    settings.beginGroup(QLatin1String(kCommonGroup));
    const QUrl url(settings.value(QLatin1String(kConfigUrlKey)).toString());
    if (!url.isValid() || url.host().isEmpty() ||
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QUrl();
    return url;
}

void logWarning(const QString &text)
{
    KFabroLog::instance()->log(text, KFabroLog::Warning);
}

QJsonObject firstObject(const QJsonValue &array)
{
    return array.toArray().first().toObject();
}

int intOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toInt();
    return value.toInt();
}

} // namespace

namespace fabro {
namespace detail {
void setActivityQueryTimeout(int ms)
{
    g_queryTimeoutMs = ms > 0 ? ms : kActivityQueryTimeoutMs;
}
} // namespace detail
} // namespace fabro

static void initActivityResources()
{
    Q_INIT_RESOURCE(kfabroactivity);
}

KFabroActivityWidget::KFabroActivityWidget(const QString &moduleName, const QString &channelCode,
                                           QWidget *parent)
    : QWidget(parent), channelCode(channelCode), moduleName(moduleName)
{
    initActivityResources();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    iconLabel = new QLabel(this);
    iconLabel->setFixedSize(16, 16);
    layout->addWidget(iconLabel);
    descriptionLabel = new KFabroClickableLabel(this);
    layout->addWidget(descriptionLabel, 1);
    jumpLabel = new KFabroClickableLabel(this);
    jumpLabel->hide();
    layout->addWidget(jumpLabel);
    closeButton = new QPushButton(this);
    closeButton->setFixedSize(16, 16);
    closeButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(closeButton);

    connect(jumpLabel.data(), &KLiteClickableLabel::labelClicked, this, &KFabroActivityWidget::onClickJump);
    connect(descriptionLabel.data(), &KLiteClickableLabel::labelClicked, this,
            &KFabroActivityWidget::onClickText);
    connect(closeButton.data(), &QPushButton::clicked, this, &KFabroActivityWidget::onClickClose);
    if (KAppSkin *skin = KApplication::skin())
        connect(skin, &KAppSkin::skinChanged, this, &KFabroActivityWidget::onSkinChanged);
    retryTimer.setInterval(kActivityRetryIntervalMs);
    connect(&retryTimer, &QTimer::timeout, this, &KFabroActivityWidget::onRetryQuery);
    onSkinChanged();
    QWidget::setVisible(false);
}

KFabroActivityWidget::~KFabroActivityWidget() = default;

void KFabroActivityWidget::start()
{
    queryActivityConfig();
    retryTimer.start();
}

bool KFabroActivityWidget::isQueryRunning()
{
    return activityQueryRunning;
}

void KFabroActivityWidget::queryActivityConfig()
{
    setBannerVisible(false);
    if (activityQueryRunning || !mayShowAfterClose())
        return;
    if (!KFabroLoginManager::isLogined()) {
        showLoginPrompt();
        return;
    }
    if (moduleName.isEmpty() || channelCode.isEmpty())
        return;
    const qint64 now = fabro::currentMSecsSinceEpoch();
    if (qAbs(now - lastQueryTime) < kMinQueryGapMs)
        return;
    lastQueryTime = now;
    const QUrl url = activityConfigUrl();
    if (!url.isValid()) {
        logWarning(QStringLiteral("KFabroActivityWidget::queryActivityConfig has no https address "
                                  "(kfabrocommon/activityConfigUrl)"));
        return;
    }
    const QString version = KDcInfoCDetail::getVersion();
    const QJsonObject body{{QStringLiteral("rmsp"), buildRmspParam(moduleName)},
                           {QStringLiteral("channel_code"), channelCode},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("platform"), 8},
                           {QStringLiteral("device"), 1},
                           {QStringLiteral("hdid"), KDcInfoCDetail::getHdid()}};
    activityQueryRunning = true;
    QPointer<KFabroActivityWidget> self(this);
    fabro::KUploadHost::uploadData(
        url, QVariantMap{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
        QJsonDocument(body).toJson(),
        [self](const QString &reply) {
            activityQueryRunning = false;
            if (!self)
                return;
            if (!KFabroLoginManager::isLogined()) {
                self->showLoginPrompt();
                return;
            }
            const QJsonObject root = JsonHelper::convertStringToQJson(reply);
            if (root.isEmpty())
                return;
            self->parseConfig(root);
            self->applyConfig();
        },
        [](KDownloadErrorInfo info) {
            activityQueryRunning = false;
            logWarning(
                QStringLiteral("KFabroActivityWidget::queryActivityConfig failed: %1").arg(info.errorMsg));
        },
        g_queryTimeoutMs, 3);
}

void KFabroActivityWidget::parseConfig(const QJsonObject &root)
{
    config.clear();
    const QJsonObject data = firstObject(root.value(QStringLiteral("data")));
    if (data.isEmpty())
        return;
    config.reportParams.insert(QStringLiteral("activity_code"),
                               data.value(QStringLiteral("system_id")).toString());
    config.reportParams.insert(QStringLiteral("activity_id"),
                               QString::number(data.value(QStringLiteral("id")).toInt()));
    config.reportParams.insert(QStringLiteral("abtest_id"),
                               data.value(QStringLiteral("ab_group")).toString());
    config.reportParams.insert(QStringLiteral("crowd_id"),
                               QString::number(data.value(QStringLiteral("package_id")).toInt()));
    const QJsonObject material =
        firstObject(data.value(QStringLiteral("config")).toObject().value(QStringLiteral("material")));
    if (material.isEmpty())
        return;
    config.reportParams.insert(QStringLiteral("ad_name"), material.value(QStringLiteral("name")).toString());
    config.reportParams.insert(QStringLiteral("activity_resource_id"),
                               QString::number(material.value(QStringLiteral("id")).toInt()));
    const QJsonObject element = material.value(QStringLiteral("element")).toObject();
    if (element.isEmpty())
        return;
    config.text = element.value(QStringLiteral("text")).toString();
    config.colorType = intOf(element.value(QStringLiteral("color_type")));
    config.dicText = element.value(QStringLiteral("dic_text")).toString();
    config.iconPic = element.value(QStringLiteral("icon_pic")).toString();
    config.jumpType = intOf(element.value(QStringLiteral("jump_type")));
    if (config.jumpType == 1)
        config.link = element.value(QStringLiteral("link")).toString();
    config.reportParams.insert(QStringLiteral("jump_type"), QString::number(config.jumpType));
    config.reportParams.insert(QStringLiteral("pic_url"), config.iconPic);
    config.reportParams.insert(QStringLiteral("ad_url"), config.link);
}

bool KFabroActivityWidget::isConfigValid() const
{
    return config.colorType > 0 && !config.dicText.isEmpty() &&
           (config.jumpType == 0 || (config.jumpType == 1 && !config.link.isEmpty()));
}

void KFabroActivityWidget::applyConfig()
{
    if (!isConfigValid())
        return;
    descriptionLabel->setText(config.dicText);
    jumpLabel->setText(config.text);
    jumpLabel->setVisible(!config.text.isEmpty());
    // The description is the clickable part when there is no link text.
    onSkinChanged();
    if (config.iconPic.isEmpty()) {
        showDefaultIcon();
        return;
    }
    const QUrl iconUrl(config.iconPic);
    const QString fileName =
        sanitizedPathComponent(config.iconPic.mid(config.iconPic.lastIndexOf(QLatin1Char('/')) + 1));
    if (fileName.isEmpty() || !isWebAddress(iconUrl)) {
        logWarning(QStringLiteral("KFabroActivityWidget refused the icon address of the activity"));
        showDefaultIcon();
        return;
    }
    const QString folder = krt::dirs::officeData() + QLatin1Char('/') + moduleName + QStringLiteral("/icons");
    const QString path = folder + QLatin1Char('/') + fileName;
    if (QFileInfo(path).isFile()) {
        showIconFile(path);
        return;
    }
    QDir().mkpath(folder);
    QPointer<KFabroActivityWidget> self(this);
    fabro::KDownloadHost::download(
        iconUrl, QVariantMap(), path,
        [self, path](const QString &, const QByteArray &, const QVariantMap &) {
            if (self)
                self->showIconFile(path);
        },
        [self](KDownloadErrorInfo, const QVariantMap &) {
            if (self)
                self->showDefaultIcon();
        },
        nullptr, g_queryTimeoutMs);
}

void KFabroActivityWidget::showIconFile(const QString &path)
{
    const QImage image = previewimage::readImageFile(path);
    if (image.isNull()) {
        // A file that is no picture, or one beyond the bounds, is not kept.
        QFile::remove(path);
        showDefaultIcon();
        return;
    }
    iconLabel->setPixmap(
        QPixmap::fromImage(image.scaled(iconLabel->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    setBannerVisible(true);
}

void KFabroActivityWidget::showDefaultIcon()
{
    const QString path = config.colorType == 2 ? QStringLiteral(":/icons_svg/16x16/activity_green.svg")
                                               : QStringLiteral(":/icons_svg/16x16/activity_blue.svg");
    iconLabel->setPixmap(QIcon(path).pixmap(iconLabel->size()));
    setBannerVisible(true);
}

void KFabroActivityWidget::showLoginPrompt()
{
    config.clear();
    const QString text = loginParams.value(QStringLiteral("text")).toString();
    if (loginParams.isEmpty() || text.isEmpty())
        return;
    config.colorType = 1;
    config.dicText = text;
    config.text = tr("to login");
    config.jumpType = 0;
    applyConfig();
}

void KFabroActivityWidget::setBannerVisible(bool want)
{
    const bool show = want &&
                      getFabroSharedMemoryValue(QStringLiteral("kfabrocore"),
                                                QStringLiteral("%1_initresource").arg(appNameLower())) ==
                          QLatin1String("1") &&
                      !moduleName.isEmpty() && !channelCode.isEmpty();
    const bool changed = show != shown;
    if (show && !shown)
        reportActivity(QStringLiteral("display"));
    setVisible(show);
    shown = show;
    if (!changed)
        return;
    if (show)
        emit sigShow();
    else
        emit sigHide();
}

QString KFabroActivityWidget::closeTimeKey() const
{
    return QStringLiteral("%1/fabro_activity/%2/%3_last_close_time")
        .arg(moduleName, channelCode, appNameLower());
}

void KFabroActivityWidget::onClickClose()
{
    setBannerVisible(false);
    emit sigClickClose();
    if (moduleName.isEmpty() || channelCode.isEmpty())
        return;
    KPluginsSettings settings;
    settings.setValue(closeTimeKey(), fabro::currentMSecsSinceEpoch());
}

bool KFabroActivityWidget::mayShowAfterClose()
{
    if (moduleName.isEmpty() || channelCode.isEmpty())
        return false;
    KPluginsSettings settings;
    const qint64 closed = settings.value(closeTimeKey(), 0).toLongLong();
    return qAbs(fabro::currentMSecsSinceEpoch() - closed) > closeInterval;
}

void KFabroActivityWidget::onClickText()
{
    if (jumpLabel && jumpLabel->isHidden())
        onClickJump();
}

void KFabroActivityWidget::onClickJump()
{
    if (!isConfigValid())
        return;
    if (delegateJump) {
        const QVariantMap param =
            config.jumpType == 1 ? QVariantMap{{QStringLiteral("link"), config.link}} : loginParams;
        emit sigClickJump(config.jumpType, param);
        return;
    }
    if (config.jumpType == 0) {
        if (!KFabroLoginManager::isLogined() && !loginParams.isEmpty())
            KFabroLoginManager::login(loginParams, nullptr);
        return;
    }
    if (!openWebAddress(config.link))
        logWarning(
            QStringLiteral("KFabroActivityWidget::onClickJump refused a link that is not http or https"));
    reportActivity(QStringLiteral("click"));
}

void KFabroActivityWidget::reportActivity(const QString &action)
{
    if (config.jumpType == 0 || reportPrefix.isEmpty() || action.isEmpty())
        return;
    KFabroCommonHelper *helper = KFabroCommonHelper::instance();
    if (!helper)
        return;
    QHash<QString, QString> fields = config.reportParams;
    fields.insert(QStringLiteral("ad_id"), channelCode);
    helper->sendDataReport(reportPrefix + QLatin1Char('_') + action, fields, 0, 0, KDcProbability_1);
}

void KFabroActivityWidget::onRetryQuery()
{
    queryActivityConfig();
    fabro::KFabroAppconfigHelper *appConfig = fabro::KFabroAppconfigHelper::Instance();
    if (moduleName.isEmpty() || !appConfig)
        return;
    const int interval = appConfig
                             ->getFabroAppConfig(moduleName, QStringLiteral("requestInterval"),
                                                 QString::number(retryTimer.interval()), false, 3600)
                             .toInt();
    if (interval > 0 && interval != retryTimer.interval())
        retryTimer.start(interval);
}

QList<QColor> KFabroActivityWidget::currentColours() const
{
    const int index = config.colorType >= 0 && config.colorType < colourTable.size() ? config.colorType : 0;
    return colourTable.value(index);
}

void KFabroActivityWidget::onSkinChanged()
{
    const QList<QColor> blue{
        getCommonPaletteColor(QStringLiteral("ctl-border-theme-02"), QColor(QStringLiteral("#5794FF"))),
        getCommonPaletteColor(QStringLiteral("theme-common-05"), QColor(QStringLiteral("#F0F7FF")))};
    const QList<QColor> green{
        getCommonPaletteColor(QStringLiteral("ctl-border-success-02"), QColor(QStringLiteral("#2EB055"))),
        getCommonPaletteColor(QStringLiteral("success-05"), QColor(QStringLiteral("#E9F7EE")))};
    colourTable = {blue, blue, green};
    const QString dark = isDarkSkin() ? QStringLiteral("_dark") : QString();
    closeButton->setStyleSheet(
        QStringLiteral(
            "QPushButton{border-image: url(:/icons_svg/16x16/activity_close_normal%1.svg);}"
            "QPushButton:hover{border-image: url(:/icons_svg/16x16/activity_close_hover%1.svg);}"
            "QPushButton:pressed{border-image: url(:/icons_svg/16x16/activity_close_click%1.svg);}")
            .arg(dark));
    const QColor link =
        getCommonPaletteColor(QStringLiteral("theme-common-01"), QColor(QStringLiteral("#2C71FA")));
    const QColor hover =
        getCommonPaletteColor(QStringLiteral("theme-common-02"), QColor(QStringLiteral("#5794FF")));
    const QColor pressed =
        getCommonPaletteColor(QStringLiteral("theme-common-03"), QColor(QStringLiteral("#1C53D4")));
    jumpLabel->setTextColors({link, hover, pressed});
    const QColor text = getCommonPaletteColor(QStringLiteral("text-02"), QColor(QStringLiteral("#333840")));
    if (jumpLabel->isHidden())
        descriptionLabel->setTextColors({text, hover, pressed});
    else
        descriptionLabel->setTextColors({text, text, text});
    jumpLabel->setBackgroundColors(
        {QColor(Qt::transparent),
         getCommonPaletteColor(QStringLiteral("status-02"), QColor(QStringLiteral("#33C6CED6"))),
         getCommonPaletteColor(QStringLiteral("status-03"), QColor(QStringLiteral("#66C6CED6")))});
    repaint();
}

void KFabroActivityWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const QList<QColor> colours = currentColours();
    if (colours.size() != 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.at(0), 1));
    painter.setBrush(colours.at(1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void KFabroActivityWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit sigResize(event->size());
}
