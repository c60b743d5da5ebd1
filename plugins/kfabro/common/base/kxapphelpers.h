// Helpers about the module's values, the hosting application and its documents.
#pragma once

#include <windows.h>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class IKAppRunCallback;
class KCommand;
class KMainWindow;
class KxDocument;
struct KAppLaunchRequest;
namespace oldapi {
class VmoDocumentProperties;
class VmoSelection;
class VmoShape;
}

// Whether `name` is one path component: not empty, not "." or "..", without
// "/", "\\" or NUL. Names that come from configuration, services or stored
// files are checked with it before they are joined to a folder.
bool isSinglePathComponent(const QString &name);

// The one cleaning of names that a page or a server hands us (ids, names,
// the last segment of an address) before they become a file or folder name:
// every "/", "\\", ":" (a drive), "*", "<", ">", "|", NUL and control
// character is removed, and a name made of dots only becomes empty. So the
// result is empty or a single path component (isSinglePathComponent) that
// is never absolute; callers refuse an empty result where a name is needed.
// "?" and "=" stay: cache names keep an address's query.
QString sanitizedPathComponent(const QString &name);

// Whether the address is one the module may hand to a browser: a valid http
// or https address with a host. Any other scheme would have the shell start a
// program or open a local file.
bool isWebAddress(const QUrl &url);
// Opens a web address (isWebAddress) in the suite's in-app browser when it has
// one and takes it, else through the desktop; false, opening nothing, for any
// other address.
bool openWebAddress(const QString &address);

// The value as compact JSON text (QJsonDocument::fromVariant): maps become
// objects and lists arrays; any other value gives an empty text.
QByteArray variantToJson(const QVariant &value);

// Whether the host application is the word processor ("zolq"), the
// presentation program ("vyp") or the spreadsheet ("qir"), by
// QCoreApplication::applicationName ignoring case.
bool isZolqApp();
bool isVypApp();
bool isQirApp();

// The document the user works on in the host's core application; null without
// core application or open document. Callers use it as an identity and as the
// document of getDocCustomProperty.
KxDocument *activeDocument();

// Reads the custom property `name` of `document` through the task-pane helper
// of the running application (word processor, presentation program or
// spreadsheet): 0 when read (`out` stays empty when the property is missing),
// 1 when there is no document; 1, with `out` untouched, in any other
// application and while the running application has no helper.
int getDocCustomProperty(KxDocument *document, const QString &name, QString &out);

// Where the selection of a document is: {x, y, a spare number, page number}.
struct KxCaretPosition
{
    double x = 0;
    double y = 0;
    int spare = 0;
    int page = 0;
};

// The selection position of `document` from the task-pane helper of the
// running application; all zero in any other application and while the
// running application has no helper.
KxCaretPosition activeDocCaretPosition(KxDocument *document);

// ---- Host objects ----

// The command of that id in the main window's command list; null without
// window or command.
KCommand *findMainWindowCommand(KMainWindow *window, const QString &id);
// A proxy command's target, loading its library when it has none yet (with
// delay-loading switched off first, so the load happens now); null for a
// command that is no proxy, and when the load makes no target.
KCommand *resolveProxyCommand(KCommand *command);
// The colour of `key` in the host theme group "CommonPalette"; the default
// when the theme has none.
QColor getCommonPaletteColor(const QString &key, const QColor &defaultColor);
// Whether the skin's theme value "is-dark-skin" of group "FabroBaseConfig" is
// a non-zero number; false without skin.
bool isDarkSkin();

// The value of the first item named `name` (compared exactly) of a
// document-property collection that yields one: type 1 as an int, 2 (a COM
// boolean) widened with its sign (true is -1), 4 as text, 5 as a double; an
// item whose value or type cannot be read is passed over, and the first one
// of type 3 (a date) or of an unknown type answers `defaultValue` at once.
// `defaultValue` without collection, without items, or when none matches.
// Every item, VARIANT and BSTR obtained is released before the next.
QVariant getNamedItemValue(oldapi::VmoDocumentProperties *collection, const QString &name,
                           const QVariant &defaultValue);

// The only shape of the selection's shape range, with one reference for the
// caller: S_OK; E_INVALIDARG without selection or out argument; E_FAIL, with
// `shape` null, when the selection has no shape range or the range does not
// hold exactly one shape.
HRESULT getSingleShape(oldapi::VmoSelection *selection, oldapi::VmoShape **shape);

// ---- Plug-ins and apps of the host ----
//
// Names that are not a single path component answer false: they never reach
// a path.

// Whether the plug-in's library ("<plug-in folder>/<name>.so",
// krt::getPluginPath) exists.
bool pluginDllExists(const QString &name);
// True when the host's plug-in manager has finished loading and knows the
// plug-in; otherwise whether its library exists.
bool isPluginAvailable(const QString &name);
// Whether anything exists at "<frameworks>/addons/<name>".
bool addonExists(const QString &name);
// Whether the host's app manager knows the app and the app is usable now.
bool appExists(const QString &appId);
// An attribute of an app; invalid for an app the manager does not know.
QVariant getAppVariantAttr(const QString &appId, const QString &name);
// The same as text; empty for an app the manager does not know.
QString getAppStringAttr(const QString &appId, const QString &name);
// Hands the launch to the app manager's runner, which keeps `owner` until it
// has told it the outcome; nothing without manager or runner.
void runApp(const KAppLaunchRequest &request, std::shared_ptr<IKAppRunCallback> owner);

namespace fabro {
namespace detail {
// The custom-property read of one application's task-pane helper; the helper
// installs it for its application name ("zolq", "vyp", "qir"). An empty
// function removes it.
using DocCustomPropertyReader = std::function<int(KxDocument *, const QString &, QString &)>;
void setDocCustomPropertyReader(const QString &appName, DocCustomPropertyReader reader);
// The same for the selection-position read.
using CaretPositionReader = std::function<KxCaretPosition(KxDocument *)>;
void setCaretPositionReader(const QString &appName, CaretPositionReader reader);
} // namespace detail
} // namespace fabro
