// Opening the resource shop: as the host app of the resource plug-in, or as
// its task pane in a main window.
#include "kfabroresourceutils.h"

#include <kfabrocommonhelper.h>
#include <kpluginloadhost.h>
#include <kxapphelpers.h>

#include <kappcontext.h>
#include <kappmgr.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>

#include <QCoreApplication>
#include <QPointer>

namespace {

const char kResourcePlugin[] = "kfabroresource";
const char kShopApp[] = "fabroresourceshop";
const char kShopCommand[] = "TpFabroResourceShop";
// The same settings group also holds the display marks that saveDisplayMarks() writes.
const char kShopGroup[] = "kfabroresourceshop";

bool isSilent(const QVariantMap &params)
{
    // An absent "mode" reads as an empty string, so the open counts as a visible one; the
    // comparison is exact, so "Silent" does not match.
    return params.value(QStringLiteral("mode")).toString() == QLatin1String("silent");
}

// A silent open keeps the pane's command from showing it after the load.
void keepSilentCommandHidden(KCommand *command, const QVariantMap &params)
{
    // The property is only turned off here: a command that lacks it reads false and gets no new
    // property.
    if (command && isSilent(params) && command->property("showAfterReplace").toBool())
        command->setProperty("showAfterReplace", false);
}

void showTaskPaneContainer(KxMainWindow *window, const QVariantMap &params)
{
    KxTaskPaneContainer *container = window->taskpaneContainer();
    if (container && !container->GetVisible() && !isSilent(params))
        container->SetVisible(1, nullptr);
}

} // namespace

bool KFabroResourceUtils::canUseResourceShopPlugin()
{
    KAppMgr *manager = KAppMgr::getInstance();
    return isPluginFound(QLatin1String(kResourcePlugin)) && manager &&
           manager->getApp(QLatin1String(kShopApp));
}

bool KFabroResourceUtils::canUseResourceShopTaskPane(QObject *context)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    if (!window || !isPluginAvailable(QLatin1String(kResourcePlugin)))
        return false;
    KCommand *command = findMainWindowCommand(window, QLatin1String(kShopCommand));
    return command && command->isEnabled();
}

bool KFabroResourceUtils::openResourceShop(QVariantMap &params)
{
    bool asTaskPane = false;
    if (!params.contains(QStringLiteral("forcePopupMode"))) {
        KPluginsSettings settings;
        settings.beginGroup(QLatin1String(kShopGroup));
        // Without a stored value this gives 0, and every value but 1 selects the app.
        asTaskPane = settings.value(QStringLiteral("mode"), 0).toInt() == 1;
    }
    if (asTaskPane) {
        // Leaves before `params` is touched, so a refused silent open hands the caller's map back
        // unchanged.
        if (isSilent(params))
            return false;
        params.insert(QStringLiteral("appType"), QCoreApplication::applicationName());
        if (params.contains(QStringLiteral("action"))) {
            const QString action = params.value(QStringLiteral("action")).toString();
            // "insert" becomes "task-insert", while "task-insert" stays as it is, so a second call
            // with the same map does not add the prefix twice.
            if (!action.startsWith(QLatin1String("task-")))
                params.insert(QStringLiteral("action"), QStringLiteral("task-") + action);
        }
        return instance()->openResourceShopTaskPane(KxApplication::currentMainWindow(), params);
    }
    if (!canUseResourceShopPlugin())
        return false;
    const QString entry = params.value(QStringLiteral("entry")).toString();
    const QString action = params.value(QStringLiteral("action")).toString();
    QString appType = params.value(QStringLiteral("appType")).toString();
    if (appType.isEmpty())
        appType = QCoreApplication::applicationName().toLower();
    // A silent open may start the app without entry or action; a visible one is refused when
    // either is empty.
    if (!isSilent(params) && (entry.isEmpty() || action.isEmpty() || appType.isEmpty()))
        return false;
    return KxApplication::TavroRunApp(QLatin1String(kShopApp), entry, KAppContext::switchMapToString(params));
}

bool KFabroResourceUtils::openResourceShopTaskPane(QObject *context, const QVariantMap &params)
{
    KxMainWindow *window = KxApplication::findRelativeMainWindowX(context);
    if (!window)
        return false;
    // Brings the container up at once, even when the plug-in still has to load; the second call in
    // openTaskPaneWithParams() then finds it visible and leaves it alone.
    showTaskPaneContainer(window, params);
    if (pluginDllExists(QLatin1String(kResourcePlugin)))
        return openTaskPaneWithParams(window, params);

    KCommand *command = window->commands()->command(QLatin1String(kShopCommand));
    auto *proxy = qobject_cast<KProxyCommand *>(command);
    keepSilentCommandHidden(command, params);
    if (proxy) {
        proxy->setDelayLoadLib(false);
        proxy->start();
    }
    QPointer<KFabroResourceUtils> self(this);
    QPointer<KxMainWindow> guardedWindow(window);
    // The callback may run after this function has returned, when the caller's map may be gone, so
    // it captures a copy; the two QPointers turn null if their objects are destroyed meanwhile.
    const QVariantMap copy = params;
    fabro::KPluginLoadHost::loadPlugin(
        QLatin1String(kResourcePlugin),
        [self, guardedWindow, copy](bool ok) {
            if (!ok || !self || !guardedWindow)
                return;
            QVariantMap loaded = copy;
            // Without this entry openTaskPaneWithParams() would give up if pluginDllExists() still
            // reports no library after a successful load.
            loaded.insert(QStringLiteral("bPluginLoadSuccess"), true);
            openTaskPaneWithParams(guardedWindow, loaded);
        },
        [](const double &) {});
    QPointer<KProxyCommand> guardedProxy(proxy);
    // A silent open must not leave the proxy to show the pane once its target loads.
    if (guardedProxy && isSilent(params) && guardedProxy->state() == KProxyCommand::Started)
        guardedProxy->cancel();
    return false;
}

bool KFabroResourceUtils::openTaskPaneWithParams(KxMainWindow *window, const QVariantMap &params)
{
    if (!window)
        return false;
    showTaskPaneContainer(window, params);
    if (!pluginDllExists(QLatin1String(kResourcePlugin)) &&
        !params.value(QStringLiteral("bPluginLoadSuccess")).toBool())
        return false;
    KCommand *command = findMainWindowCommand(window, QLatin1String(kShopCommand));
    // The command is looked up anew in this function and need not be the object seen before a
    // load, so the property is cleared on this one too.
    keepSilentCommandHidden(command, params);
    // The request has to reach the command behind the proxy; a proxy that resolves to null ends at
    // the check below.
    if (qobject_cast<KProxyCommand *>(command))
        command = resolveProxyCommand(command);
    if (!command)
        return false;
    // Queued, so the method runs once control is back in the event loop and works on a copy of
    // `params`; true says the call was queued, not that the pane has opened.
    return QMetaObject::invokeMethod(command, "onOpenTpbyAction", Qt::QueuedConnection,
                                     Q_ARG(QVariantMap, params));
}
