/*
 * Forwards a named event to the script object's callbackToJS, guarded by a pointer that clears
 * when the object is destroyed.
 */
#include <kxjsapieventhandler.h>
#include <kxwebviewasynjsobject.h>

KxJSApiEventHandler::KxJSApiEventHandler(KxWebViewAsynJSObject *object) : QObject(object), m_object(object) {}

void KxJSApiEventHandler::broadcastEventToCurrentWebview(const QString &event, const QString &jsonText)
{
    if (m_object)
        m_object->callbackToJS(event, jsonText, true);
}
