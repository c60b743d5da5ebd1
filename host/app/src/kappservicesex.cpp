/*
 * Serves file contents, remote switches and a user-info signal to the core application, and passes
 * events along the object tree. The getters test an availability flag and then fetch the object
 * from the services table, so a service can be hidden without being destroyed. Requested paths and
 * switch values sit in process-wide containers, each behind its own mutex, which the control
 * functions share with the services.
 */
#include "khostservices.h"

#include <kcachefilemanager.h>
#include <kcoreapplication.h>
#include <kevent.h>
#include <khost/control/app.h>
#include <kicwrapper.h>
#include <kuserinfonotifier.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutexLocker>

namespace {

QMutex &cacheRequestsMutex()
{
    static QMutex mutex;
    return mutex;
}

QStringList &cacheRequests()
{
    static QStringList requests;
    return requests;
}

QMutex &switchesMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, bool> &remoteSwitches()
{
    static QHash<QString, bool> switches;
    return switches;
}

// Clears the accepted flag first, since a QEvent starts out accepted and an earlier receiver may
// have changed it. A true result therefore means that this delivery ended with the event accepted;
// the return value of sendEvent plays no part.
bool deliver(QObject *receiver, QEvent *event)
{
    event->ignore();
    QCoreApplication::sendEvent(receiver, event);
    return event->isAccepted();
}

// Walks depth first: a child gets the event before its own children do, and the first acceptance
// ends the whole walk.
bool deliverToChildren(QObject *object, QEvent *event)
{
    for (QObject *child : object->children()) {
        if (deliver(child, event) || deliverToChildren(child, event))
            return true;
    }
    return false;
}

} // namespace

KUserInfoNotifier::KUserInfoNotifier(QObject *parent) : QObject(parent) {}

KCacheFileManager::KCacheFileManager(QObject *parent) : QObject(parent) {}

QByteArray KCacheFileManager::getFileContent(const QString &path)
{
    {
        // The inner block frees the lock before the file is read, so a slow read does not hold up
        // other callers. The path is logged even if opening fails.
        QMutexLocker lock(&cacheRequestsMutex());
        cacheRequests().append(path);
    }
    QFile file(path);
    // A failed open gives an empty array, so isEmpty() alone cannot tell it from an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

KicSettings::KicSettings(QObject *parent) : QObject(parent) {}

bool KicSettings::querySwitch(const QString &name, bool defaultValue) const
{
    QMutexLocker lock(&switchesMutex());
    // The default counts only for names that were not set: a switch stored as false stays false
    // with a default of true.
    return remoteSwitches().value(name, defaultValue);
}

KicWrapper::KicWrapper(QObject *parent) : QObject(parent), m_settings(new KicSettings(this)) {}

KicSettings *KicWrapper::settings()
{
    return khost::detail::availability().kicSettings ? m_settings : nullptr;
}

KicWrapper *KCoreApplication::getKicWrapper()
{
    if (!khost::detail::availability().kicWrapper)
        return nullptr;
    return khost::detail::servicesOf(this).kicWrapper.data();
}

KUserInfoNotifier *KCoreApplication::getUserInfoNotifier()
{
    if (!khost::detail::availability().userInfoNotifier)
        return nullptr;
    return khost::detail::servicesOf(this).userInfoNotifier.data();
}

KCacheFileManager *KCoreApplication::getCacheFileManager()
{
    if (!khost::detail::availability().cacheFileManager)
        return nullptr;
    return khost::detail::servicesOf(this).cacheFileManager.data();
}

bool sendPropagatedEvent(QObject *object, QEvent *event, bool toChildren)
{
    if (!object || !event)
        return false;
    if (toChildren && (deliver(object, event) || deliverToChildren(object, event)))
        return true;
    // With toChildren the object has already had the event, so the climb starts at its parent. For
    // a button in a panel in a window the order is button, its descendants, panel, window; without
    // toChildren it is button, panel, window. Siblings are not visited.
    for (QObject *receiver = toChildren ? object->parent() : object; receiver;
         receiver = receiver->parent()) {
        if (deliver(receiver, event))
            return true;
    }
    return false;
}

namespace khost {
namespace control {

void setUserInfoNotifierAvailable(bool available)
{
    detail::availability().userInfoNotifier = available;
}

void notifyUserInfoChange(int reason)
{
    KCoreApplication *app = KCoreApplication::instance();
    // Taken from the table instead of the getter, so listeners connected earlier still get the
    // signal while the notifier is hidden.
    KUserInfoNotifier *notifier = app ? detail::servicesOf(app).userInfoNotifier.data() : nullptr;
    if (notifier)
        emit notifier->userInfoChange(reason);
}

void setCacheFileManagerAvailable(bool available)
{
    detail::availability().cacheFileManager = available;
}

QStringList cacheFileRequests()
{
    QMutexLocker lock(&cacheRequestsMutex());
    return cacheRequests();
}

void clearCacheFileRequests()
{
    QMutexLocker lock(&cacheRequestsMutex());
    cacheRequests().clear();
}

void setKicWrapperAvailable(bool available)
{
    detail::availability().kicWrapper = available;
}

void setKicSettingsAvailable(bool available)
{
    detail::availability().kicSettings = available;
}

void setRemoteSwitch(const QString &name, bool on)
{
    QMutexLocker lock(&switchesMutex());
    remoteSwitches().insert(name, on);
}

void clearRemoteSwitches()
{
    QMutexLocker lock(&switchesMutex());
    remoteSwitches().clear();
}

} // namespace control
} // namespace khost
