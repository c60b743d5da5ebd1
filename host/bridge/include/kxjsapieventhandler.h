// The script object's events: a named event with its JSON text, pushed to the
// page that the object serves (the page's handlers registered with on(name)).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QObject>
#include <QPointer>
#include <QString>

class KxWebViewAsynJSObject;

class KHOST_API KxJSApiEventHandler : public QObject
{
    Q_OBJECT
public:
    explicit KxJSApiEventHandler(KxWebViewAsynJSObject *object);

    // Pushes the event to the object's current page; nothing once the object
    // has no page.
    void broadcastEventToCurrentWebview(const QString &event, const QString &jsonText);

private:
    QPointer<KxWebViewAsynJSObject> m_object;
};
