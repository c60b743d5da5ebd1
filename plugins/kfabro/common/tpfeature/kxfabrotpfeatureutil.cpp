#include "kxfabrotpfeatureutil.h"

#include "kfabroscenerecommend.h"
#include "kfabrosharedmemory.h"
#include "kxapphelpers.h"

#include <kfabroappconfighelper.h>
#include <klitefabrocoremgr.h>
#include <kmainwindow.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>

#include <QCoreApplication>
#include <QLayout>
#include <QPointer>

namespace {

const char kFeatureCommand[] = "FabroTpFeature";

bool &commandPopupAllowed()
{
    static bool allowed = true;
    return allowed;
}

void showTaskPaneContainer(KxMainWindow *window)
{
    KxTaskPaneContainer *container = window->taskpaneContainer();
    if (container && container->GetVisible() == 0)
        container->SetVisible(1, nullptr);
}

} // namespace

namespace fabro {
namespace detail {
void resetTpFeatureProcessState()
{
    commandPopupAllowed() = true;
}
} // namespace detail
} // namespace fabro

KxFabroTpFeatureUtil *KxFabroTpFeatureUtil::instance()
{
    static KxFabroTpFeatureUtil util;
    return &util;
}

QMap<QString, QString> KxFabroTpFeatureUtil::featurePluginCommandIds()
{
    return {{QStringLiteral("konlinefonts"), QStringLiteral("TpFabroTextProcess")},
            {QStringLiteral("kfabropicture"), QStringLiteral("TpFabroPictureProcess")},
            {QStringLiteral("kfabrovyppicture"), QStringLiteral("TpFabroPictureProcess")},
            {QStringLiteral("konlinechart"), QStringLiteral("TpFabroChartProcess")},
            {QStringLiteral("konlineicon"), QStringLiteral("TpFabroIconProcess")},
            {QStringLiteral("konlinevyptablestyle"), QStringLiteral("processTableStyle")}};
}

bool KxFabroTpFeatureUtil::isValidFeatureParams(const QVariantMap &request)
{
    for (const char *key : {"pluginName", "func", "second_func", "first_entry", "second_entry"}) {
        if (!request.contains(QLatin1String(key)))
            return false;
    }
    return request.contains(QStringLiteral("targetid")) || request.contains(QStringLiteral("targetId"));
}

bool KxFabroTpFeatureUtil::isFeatureAssociateModeOn(const QString &commandId)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrofeature"));
    settings.beginGroup(QStringLiteral("QhFeatureModeOn"));
    const QString key = QStringLiteral("%1_%2").arg(QCoreApplication::applicationName().toLower(), commandId);
    return settings.value(key, false).toBool();
}

bool KxFabroTpFeatureUtil::isFeatureAssociateSwitchOn(const QString &commandId)
{
    fabro::KFabroAppconfigHelper *config = fabro::KFabroAppconfigHelper::Instance();
    if (!config)
        return true;
    return config->getFabroAppConfig(QStringLiteral("kfabrocore"),
                                     QStringLiteral("EnableQhTpFeatureAssociate_%1").arg(commandId),
                                     QStringLiteral("1"), false, 3600) == QLatin1String("1");
}

bool KxFabroTpFeatureUtil::isAiBeautifyAnalyseOn()
{
    return getFabroSharedMemoryValue(QStringLiteral("konlinetaskpane"), QStringLiteral("beautifyAnalyse")) ==
               QLatin1String("1") &&
           getFabroSharedMemoryValue(QStringLiteral("vuvora"), QStringLiteral("beautifyAnalyse")) ==
               QLatin1String("1");
}

void KxFabroTpFeatureUtil::autoPopupTaskPane(QObject *widget, const QString &targetId, const QString &module,
                                             const QVariantMap &request, const QVariantMap &popup)
{
    if (!KxApplication::findRelativeMainWindowX(widget) || targetId.isEmpty() || module.isEmpty())
        return;
    if (isFeatureAssociateModeOn(targetId) && isFeatureAssociateSwitchOn(targetId)) {
        if (!isSceneRecommendEnabled(module))
            return;
        QVariantMap feature = request;
        feature.insert(QStringLiteral("targetid"), targetId);
        openFabroFeature(widget, feature, true);
        return;
    }
    const QString commandId = popup.value(QStringLiteral("qhFabroPopupCmdId")).toString();
    if (!commandId.isEmpty())
        autoPopupCommand(commandId, module, widget, popup.value(QStringLiteral("bImmediate")).toBool());
}

void KxFabroTpFeatureUtil::autoPopupCommand(const QString &commandId, const QString &module, QObject *widget,
                                            bool immediate)
{
    recordSceneRecommend(commandId, module);
    if (!commandPopupAllowed() || !isSceneRecommendEnabled(module))
        return;
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(widget);
    if (!window)
        return;
    KCommand *command = window->commands() ? window->commands()->command(commandId) : nullptr;
    if (immediate) {
        KxQuickHelpBarContainer *container = findVisibleQuickHelpBarContainer(widget);
        KQuickHelpBarWidget *bar = container ? container->findChild<KQuickHelpBarWidget *>() : nullptr;
        QLayout *layout = bar ? bar->layout() : nullptr;
        for (int i = 0; layout && i < layout->count(); ++i) {
            auto *button = qobject_cast<KQuickHelpShadowButtonBase *>(layout->itemAt(i)->widget());
            if (button && button->getDefaultCommand() == command) {
                QMetaObject::invokeMethod(button, "onAutoPopUp", Qt::QueuedConnection);
                break;
            }
        }
    } else if (command) {
        command->setProperty("autoPopup", true);
    } else if (window->commands()) {
        auto *handler = new KxResourceProcessQhCommandAddedHandler(commandId, widget);
        QObject::connect(window->commands(), SIGNAL(commandAdd(QString)), handler,
                         SLOT(onCommandAdded(QString)), Qt::UniqueConnection);
    }
    commandPopupAllowed() = false;
}

KxQuickHelpBarContainer *KxFabroTpFeatureUtil::findVisibleQuickHelpBarContainer(const QObject *object)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(object);
    if (!window)
        return nullptr;
    for (KxQuickHelpBarContainer *container : window->findChildren<KxQuickHelpBarContainer *>()) {
        if (container->isVisible())
            return container;
    }
    return nullptr;
}

bool KxFabroTpFeatureUtil::openFabroFeature(QObject *widget, const QVariantMap &request, bool listCheck)
{
    if (request.value(QStringLiteral("autoPop")).toBool()) {
        fabro::KLiteFabroCoreInterface *core = fabro::KLiteFabroCoreMgr::GetLiteFabroCore();
        if (!core || !core->isFeatureEnabled(QStringLiteral("FabroFeature")))
            return false;
    }
    if (!isValidFeatureParams(request))
        return false;
    if (!canOpenFabroFeature(widget, request.value(QStringLiteral("pluginName")).toString(), listCheck))
        return false;
    QPointer<KxMainWindow> window = KxApplication::findRelativeMainWindowX(widget);
    if (!window)
        return false;
    showTaskPaneContainer(window);
    return openTaskPaneByAction(window, request);
}

bool KxFabroTpFeatureUtil::openTaskPaneByAction(KxMainWindow *window, const QVariantMap &request)
{
    if (!window)
        return false;
    showTaskPaneContainer(window);
    if (!isPluginAvailable(request.value(QStringLiteral("pluginName")).toString()))
        return false;
    KCommand *command = findMainWindowCommand(window, QLatin1String(kFeatureCommand));
    if (qobject_cast<KProxyCommand *>(command))
        command = resolveProxyCommand(command);
    if (!command)
        return false;
    return QMetaObject::invokeMethod(command, "onOpenTpbyAction", Qt::QueuedConnection,
                                     Q_ARG(QVariantMap, request));
}

bool KxFabroTpFeatureUtil::canOpenFabroFeature(QObject *widget, const QString &pluginName, bool listCheck)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(widget);
    if (!window || !isPluginAvailable(pluginName) ||
        !findMainWindowCommand(window, QLatin1String(kFeatureCommand)))
        return false;
    if (!listCheck)
        return true;
    static const QStringList listed = {
        QStringLiteral("kfabropicture"),     QStringLiteral("kfabrovyppicture"),
        QStringLiteral("konlineicon"),       QStringLiteral("konlinevyptablestyle"),
        QStringLiteral("konlinetablestyle"), QStringLiteral("konlinechart"),
        QStringLiteral("konlinefonts"),      QStringLiteral("kaizolq"),
        QStringLiteral("konlinezolqstyle")};
    if (pluginName == QLatin1String("vuvora"))
        return isAiBeautifyAnalyseOn();
    return listed.contains(pluginName);
}

bool KxFabroTpFeatureUtil::canFeatureAssociate(const QString &pluginName)
{
    if (!isFeatureAssociateSwitchOn(featurePluginCommandIds().value(pluginName)))
        return false;
    if (isZolqApp() && pluginName == QLatin1String("kfabropicture"))
        return false;
    static const QStringList associable = {
        QStringLiteral("kfabropicture"), QStringLiteral("kfabrovyppicture"),
        QStringLiteral("konlineicon"),   QStringLiteral("konlinevyptablestyle"),
        QStringLiteral("konlinechart"),  QStringLiteral("konlinefonts")};
    return associable.contains(pluginName);
}

QString KxFabroTpFeatureUtil::formatKlmInfo(const QVariantMap &record, const QString &field)
{
    const bool named = field == QLatin1String("page_name") || field == QLatin1String("module_name") ||
                       field == QLatin1String("element_name");
    QString text = record.value(field).toString();
    if (named && !record.contains(field))
        text = QStringLiteral("0");
    if (text.isEmpty())
        return QString();
    if (field == QLatin1String("module_position") || field == QLatin1String("element_position"))
        return QStringLiteral("(%1)").arg(text);
    if (field == QLatin1String("element_type"))
        return QStringLiteral("[%1]").arg(text);
    if (named)
        return QLatin1Char('.') + text;
    if (field == QLatin1String("second_module_name"))
        return QLatin1Char('-') + text;
    return text;
}

KxResourceProcessQhCommandAddedHandler::KxResourceProcessQhCommandAddedHandler(const QString &commandId,
                                                                               QObject *parent)
    : QObject(parent), m_commandId(commandId)
{}

void KxResourceProcessQhCommandAddedHandler::onCommandAdded(const QString &id)
{
    if (id != m_commandId)
        return;
    if (auto *registry = qobject_cast<KCommands *>(sender())) {
        disconnect(registry, SIGNAL(commandAdd(QString)), this, SLOT(onCommandAdded(QString)));
        if (KxMainWindow *window = KxApplication::findRelativeMainWindowX(this)) {
            if (KCommand *command = window->commands() ? window->commands()->command(m_commandId) : nullptr)
                command->setProperty("autoPopup", true);
        }
    }
    deleteLater();
}
