// The named sub-handlers a page's script object registers besides its own:
// a library above this one registers its handler class under the name the
// pages call ("common.hoverhandler", ...), and every new script object makes
// one of each (parent and script object: the script object).
// Thread-safety: registration at static initialisation; the UI thread after.
#pragma once

#include <kclassfactory.h>
#include <kxwebviewjsapihandler.h>

class KxWebViewAsynJSObject;

using KFabroJsApiSubHandlerFactory = KClassFactory<KxWebViewJSApiHandler, QString, QObject *, KxWebViewAsynJSObject *>;
template <class Class>
using KFabroJsApiSubHandlerItem =
    KClassFactoryItem<KxWebViewJSApiHandler, Class, QString, QObject *, KxWebViewAsynJSObject *>;
