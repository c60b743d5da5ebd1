// Desktop shortcuts that start the suite with an argument, with an icon
// downloaded for them: desktop entry files (".desktop", freedesktop.org) in
// the user's desktop folder (krt::dirs::desktop).
//
// What a page cannot do through them:
// - name a file outside the desktop folder: the shortcut name is one path
//   component, the file "<name>.desktop";
// - start a program of its own: "Exec" is the suite's launcher
//   (krt::dirs::compactLaunchExePath) and the page's argument, each quoted by
//   the desktop-entry rules ("%" doubled, reserved characters quoted);
// - add lines to the entry: a name, argument or description holding a line
//   break or another control character is refused;
// - put the icon anywhere but the shortcut icon folder, or fetch it other
//   than over https;
// - resolve or delete an entry this module did not make: ours carry the key
//   "X-KFabro-Shortcut=true".
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// What a shortcut of ours starts and shows.
struct KDesktopShortcutInfo
{
    QString errorText;
    QString target;         // the launcher
    QString targetArgument; // the argument as given
    QString iconPath;
    QString description;
    int iconIndex = 0;
};

using DesktopShortcutCallback = std::function<void(bool ok, const QString &message)>;

// "<office data>/fabrocommon/icon"; created.
QString shortcutIconDir();

// Downloads the icon, then writes the entry; `done` is called once: at once
// (from the event loop) for a refused request, else after the download, and
// never once `guard` is gone. Refusals, in this order: "iconUrl empty",
// "argument empty", "shortCutName empty", then the unsafe values above.
void createDesktopShortcut(const QString &name, const QString &iconUrl, const QString &argument,
                           const QString &description, const QString &iconFileName, const QString &iconFolder,
                           QObject *guard, DesktopShortcutCallback done);
// Reads the entry of `name`; false with the reason in info.errorText
// ("shortCutName empty" for an empty name).
bool resolveDesktopShortcut(const QString &name, KDesktopShortcutInfo &info);
// Removes the entry of `name`; false with "error, remove failed" when there
// is no entry of ours or it cannot be removed.
bool deleteDesktopShortcut(const QString &name, QString &error);

namespace fabro {
namespace detail {
// One argument of "Exec", quoted by the desktop-entry rules (before the
// string escapes of the file).
QString quotedExecArgument(const QString &argument);
// The entry's text; false (nothing written) for a value that would break it.
bool desktopEntryText(const QString &name, const QString &launcher, const QString &argument,
                      const QString &workingFolder, const QString &iconPath, const QString &description,
                      QString &text);
} // namespace detail
} // namespace fabro
