// Which pages of the host's web view may call the script bridge.
//
// A page's calls reach the bridge only when its origin is allowed:
// - qrc: pages (the host's and the module's own resources);
// - file: pages whose file, by its canonical path (links resolved), lies inside
//   one of the module's folders (by default the plug-ins' folder
//   "<frameworks>/addons");
// - https origins listed in the plug-in setting "kfabrocommon"/"scriptPageOrigins",
//   comma-separated ("https://host" or "https://host:port"); none is built in.
// Every other page is refused. The setting is read at each check, so that a
// change applies to the next call.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QString>
#include <QStringList>
#include <QUrl>

class KHOST_API KxWebViewOriginRule
{
public:
    // The origin's text as pages see it: "https://host[:port]" (no default
    // port, host lower-case and ASCII), "file://", "qrc://"; for other schemes
    // "<scheme>://<host>[:port]"; empty for an invalid address.
    static QString originOf(const QUrl &url);

    // Whether a page at `url` may call the bridge.
    static bool isAllowed(const QUrl &url);

    // The https origins of the setting, each normalised by originOf; entries
    // that are no bare https origin (a path, a query, user information, another
    // scheme) are left out.
    static QStringList allowedHttpsOrigins();

    // The module's folders for file: pages; empty: the default above.
    static void setModuleFolders(const QStringList &folders);
    static QStringList moduleFolders();
};
