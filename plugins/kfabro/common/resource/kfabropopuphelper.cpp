#include "kfabropopuphelper.h"

#include "kxshapeaccess.h"
#include "kxshapetag.h"

#include <kmainwindow.h>
#include <kxapplication.h>
#include <vmoshapes.h>

#include <QMetaObject>

namespace {

const QLatin1String kOnceSwitch("onceSwitch");

// The selected shape as the process remembers it: its document and id; empty without one.
QString selectedShapeKey()
{
    KxHeld<oldapi::VmoShape> shape;
    *shape.out() = getSelectedShape();
    long id = 0;
    if (!shape || FAILED(shape->get_Id(&id)))
        return QString();
    QString document;
    IKApplication *app = KxApplication::coreApplication();
    KxHeld<IKDocument> active;
    BSTR name = nullptr;
    if (app && SUCCEEDED(app->get_ActiveDocument(active.out())) && active &&
        SUCCEEDED(active->get_FullName(&name)))
        document = takeBstr(name);
    if (document.isEmpty() && active && SUCCEEDED(active->get_Name(&name)))
        document = takeBstr(name);
    return QStringLiteral("%1#%2").arg(document).arg(id);
}

KCommand *commandOf(KMainWindow *window, const QString &commandId)
{
    if (!window || commandId.isEmpty() || !window->commands())
        return nullptr;
    return window->commands()->command(commandId);
}

} // namespace

KFabroPopupHelper::KFabroPopupHelper(QObject *) : QObject(nullptr) {}

bool KFabroPopupHelper::canShowSwitchProcess()
{
    if (getSelectionPictureSizeClass() != 1)
        return false;
    if (!readSelectedShapeTagValue(kOnceSwitch).isEmpty())
        return false;
    return !m_refusedInMemory.contains(selectedShapeKey());
}

void KFabroPopupHelper::disableSwitchProcess(KMainWindow *window, const QString &commandId)
{
    KCommand *command = commandOf(window, commandId);
    if (!command)
        return;
    command->updateState();
    if (!command->isEnabled())
        return;
    if (writeSelectedShapeTag(kOnceSwitch, QStringLiteral("1")))
        return;
    // The picture's description is the user's text: remember the refusal here instead.
    const QString key = selectedShapeKey();
    if (!key.isEmpty())
        m_refusedInMemory.insert(key);
}

void KFabroPopupHelper::switchProcess(KMainWindow *window, const QString &commandId, const QString &argument)
{
    KCommand *command = commandOf(window, commandId);
    if (!command || argument.isEmpty())
        return;
    // The host's command offers the slot by name only: it belongs to a library loaded on demand.
    QMetaObject::invokeMethod(command, "onSwitchProcess", Qt::QueuedConnection, Q_ARG(QString, argument));
}
