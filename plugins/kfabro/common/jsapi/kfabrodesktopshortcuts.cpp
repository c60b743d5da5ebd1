/*
 * Creates, reads and deletes shortcuts on the user's desktop, each a desktop entry file named
 * after the shortcut. Creation checks the values, downloads the icon, and only then writes the
 * entry, so its outcome arrives later through a callback. Each entry written here carries a
 * private marker key, and replacing, reading or deleting an entry depends on finding that marker.
 * Values are escaped on writing and unescaped on reading, so the two conversions must stay
 * matched.
 */
#include "kfabrodesktopshortcuts.h"

#include <kfabrocommonhelper.h>
#include <kfabrodownloadhost.h>
#include <kfabrolog.h>
#include <kxapphelpers.h>

#include <krt/krt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {

// Marks an entry as written by this code. Changing the text would make shortcuts already on
// desktops count as foreign.
const char kOwnKey[] = "X-KFabro-Shortcut";
// Keeps the plain argument beside the quoted command line, so resolveDesktopShortcut can return it
// without parsing "Exec".
const char kArgumentKey[] = "X-KFabro-Argument";
const char kEntrySuffix[] = ".desktop";

// An entry holds one key per line, so a line break inside a value would start a key of its own.
// The callers refuse such text instead of escaping it.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// The string escapes of a desktop entry's value.
QString escapedValue(const QString &value)
{
    // Only backslashes and a leading space are handled, since desktopEntryText has already refused
    // control characters. The space would otherwise be lost to readers that skip blanks after "=".
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString unescapedValue(const QString &value)
{
    // One pass from left to right, so an escaped backslash followed by "s" gives a backslash and
    // an "s", not a space. Replacing the escapes one kind after another would get this wrong.
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

// Joins the name as it is, so callers must first make sure it is a single path component;
// otherwise the path could leave the desktop folder.
QString entryPath(const QString &name)
{
    return QDir(krt::dirs::desktop()).filePath(name + QLatin1String(kEntrySuffix));
}

// The keys of the "[Desktop Entry]" group, their values unescaped.
QHash<QString, QString> readEntry(const QString &path)
{
    // Stays empty when the file can't be opened, so a missing entry looks to isOurEntry like one
    // without the marker.
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off again, so keys of the same name in later
            // groups don't replace the main ones.
            inGroup = line.trimmed() == QLatin1String("[Desktop Entry]");
            continue;
        }
        // The first "=" separates key and value, so "A=b=c" gives the value "b=c". A line that has
        // no "=" or starts with one is skipped, and a repeated key keeps its last value.
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#')))
            continue;
        keys.insert(line.left(equals).trimmed(), unescapedValue(line.mid(equals + 1)));
    }
    return keys;
}

bool isOurEntry(const QHash<QString, QString> &keys)
{
    return keys.value(QLatin1String(kOwnKey)) == QLatin1String("true");
}

// Delivers a refusal from the event loop, so the caller has returned from createDesktopShortcut
// before its callback runs. If the guard is destroyed first, the callback isn't made.
void callBackLater(QObject *guard, DesktopShortcutCallback done, bool ok, const QString &message)
{
    QPointer<QObject> guarded(guard);
    QTimer::singleShot(0, guard, [guarded, done, ok, message] {
        if (guarded && done)
            done(ok, message);
    });
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    // Both paths are made absolute and freed of ".." before the comparison: "/a/icon/../x" becomes
    // "/a/x" and falls outside "/a/icon". The folder itself counts as inside.
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean == root || clean.startsWith(root + QLatin1Char('/'));
}

// Runs once the icon has been downloaded. It calls `done` exactly once, at the first failure or at
// the end, and `done` must not be empty.
void writeShortcut(const QString &name, const QString &argument, const QString &description,
                   const QString &iconPath, const DesktopShortcutCallback &done)
{
    const QString launcher = krt::dirs::compactLaunchExePath();
    if (!QFileInfo(iconPath).exists()) {
        done(false, QStringLiteral("%1 not exists").arg(iconPath));
        return;
    }
    QString text;
    // The whole text is made before the desktop is touched, so invalid values leave no file
    // behind.
    if (!fabro::detail::desktopEntryText(name, launcher, argument, QFileInfo(launcher).absolutePath(),
                                         iconPath, description, text)) {
        done(false, QStringLiteral("shortcut values invalid"));
        return;
    }
    const QString path = entryPath(name);
    const QHash<QString, QString> existing = readEntry(path);
    // Another program's entry of that name stays as it is.
    if (QFileInfo::exists(path) && !isOurEntry(existing)) {
        done(false, QStringLiteral("%1 exists").arg(QFileInfo(path).fileName()));
        return;
    }
    // The new text replaces the entry only on commit, so a failed write leaves an earlier shortcut
    // of that name whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        done(false, file.errorString());
        return;
    }
    // The desktop starts an entry only when it is executable by its user.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    done(true, QString());
}

} // namespace

// Creates the folder with its parents on each call, so createDesktopShortcut can make a subfolder
// in it right after.
QString shortcutIconDir()
{
    const QString path = krt::dirs::officeData() + QStringLiteral("/fabrocommon/icon");
    QDir().mkpath(path);
    return path;
}

namespace fabro {
namespace detail {

QString quotedExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        // These four characters keep a special meaning inside double quotes and get a backslash in
        // front. Together with the percent rule below, a$b% becomes "a\$b%%", quotes included.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%'); // "%%" is a literal "%", never a field code
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

// Returns false if one of the values holds a control character, and then leaves `text` as it was.
bool desktopEntryText(const QString &name, const QString &launcher, const QString &argument,
                      const QString &workingFolder, const QString &iconPath, const QString &description,
                      QString &text)
{
    for (const QString *value : {&name, &launcher, &argument, &workingFolder, &iconPath, &description}) {
        if (hasControlCharacter(*value))
            return false;
    }
    // The command line is escaped twice: first by the quoting rules, then as a value of the file.
    // One backslash in the argument becomes two here and four in the file, and a reader undoes the
    // layers in reverse.
    const QString exec = quotedExecArgument(launcher) + QLatin1Char(' ') + quotedExecArgument(argument);
    QStringList lines{QStringLiteral("[Desktop Entry]"),
                      QStringLiteral("Type=Application"),
                      QStringLiteral("Version=1.0"),
                      QStringLiteral("Name=") + escapedValue(name),
                      QStringLiteral("TryExec=") + escapedValue(launcher),
                      QStringLiteral("Exec=") + escapedValue(exec),
                      QStringLiteral("Path=") + escapedValue(workingFolder),
                      QStringLiteral("Icon=") + escapedValue(iconPath),
                      QStringLiteral("Terminal=false"),
                      QLatin1String(kOwnKey) + QStringLiteral("=true"),
                      QLatin1String(kArgumentKey) + QLatin1Char('=') + escapedValue(argument)};
    // Index 4 is the place right after "Name", behind the group header, type and version. A line
    // added before "Name" would shift it.
    if (!description.isEmpty())
        lines.insert(4, QStringLiteral("Comment=") + escapedValue(description));
    text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return true;
}

} // namespace detail
} // namespace fabro

// Does the checks at once and the rest when the download ends. Once the guard is gone, neither
// outcome is reported and no entry is written. The icon's address must be https, and the name must
// not begin with a dot.
void createDesktopShortcut(const QString &name, const QString &iconUrl, const QString &argument,
                           const QString &description, const QString &iconFileName, const QString &iconFolder,
                           QObject *guard, DesktopShortcutCallback done)
{
    // The first reason found wins and later ones aren't looked at. All these checks come before
    // any folder is made or download started.
    QString refusal;
    if (iconUrl.isEmpty())
        refusal = QStringLiteral("iconUrl empty");
    else if (argument.isEmpty())
        refusal = QStringLiteral("argument empty");
    else if (name.isEmpty())
        refusal = QStringLiteral("shortCutName empty");
    else if (!isSinglePathComponent(name) || name.startsWith(QLatin1Char('.')) || hasControlCharacter(name))
        refusal = QStringLiteral("shortCutName invalid");
    else if (hasControlCharacter(argument) || hasControlCharacter(description))
        refusal = QStringLiteral("shortcut values invalid");
    else if (QUrl(iconUrl).scheme().toLower() != QLatin1String("https"))
        refusal = QStringLiteral("iconUrl must be https");
    if (!refusal.isEmpty()) {
        KFabroLog::instance()->log(QStringLiteral("createDesktopShortcut refused: ") + refusal,
                                   KFabroLog::Warning);
        callBackLater(guard, done, false, refusal);
        return;
    }

    const QString iconRoot = shortcutIconDir();
    // An empty folder means the icon folder itself. A missing one is created one level deep only:
    // for "a/b" below the icon folder, "a" must already exist.
    const QString folder = iconFolder.isEmpty() ? iconRoot : iconFolder;
    // A page names the icon's place: only the shortcut icon folder and below.
    if (!isInsideFolder(folder, iconRoot) || (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))) {
        callBackLater(guard, done, false, QStringLiteral("errorPath=%1").arg(folder));
        return;
    }
    // Without a name from the page, the part of the address after its last slash is used, so an
    // address ending in "/icons/tool.png" gives "tool.png". Either way the result is checked
    // below.
    const QString fileName = iconFileName.isEmpty() ? iconUrl.split(QLatin1Char('/')).last() : iconFileName;
    if (!isSinglePathComponent(fileName) || hasControlCharacter(fileName)) {
        callBackLater(guard, done, false, QStringLiteral("iconName invalid"));
        return;
    }
    const QString iconPath = QDir::toNativeSeparators(QDir(folder).filePath(fileName));

    QPointer<QObject> guarded(guard);
    // The callbacks hold copies of the values they need, since they can run after this function
    // has returned and its parameters are gone.
    fabro::KFabroDownloadHost::download(
        QStringList{iconUrl}, KFabroDownloadParam(), iconPath,
        [guarded, done, name, argument, description, iconPath](const QByteArray &) {
            if (guarded && done)
                writeShortcut(name, argument, description, iconPath, done);
        },
        [guarded, done](KFabroDownloadErrorInfo info) {
            if (guarded && done)
                done(false, info.errorMsg);
        });
}

// On failure only the error text is set, so the other fields keep what the caller had in them and
// mustn't be used.
bool resolveDesktopShortcut(const QString &name, KDesktopShortcutInfo &info)
{
    if (name.isEmpty()) {
        info.errorText = QStringLiteral("shortCutName empty");
        return false;
    }
    if (!isSinglePathComponent(name)) {
        info.errorText = QStringLiteral("shortCutName invalid");
        return false;
    }
    const QHash<QString, QString> keys = readEntry(entryPath(name));
    // A missing entry and one of another program give the same answer.
    if (!isOurEntry(keys)) {
        info.errorText = QStringLiteral("shortcut not found");
        return false;
    }
    // "TryExec" holds the launcher's plain path, while "Exec" holds it quoted and joined with the
    // argument.
    info.target = keys.value(QStringLiteral("TryExec"));
    info.targetArgument = keys.value(QLatin1String(kArgumentKey));
    info.iconPath = keys.value(QStringLiteral("Icon"));
    info.description = keys.value(QStringLiteral("Comment"));
    info.iconIndex = 0;
    info.errorText.clear();
    return true;
}

// The steps run left to right, so a file is removed only after its name and marker have been
// checked. All failures share one error text, and the downloaded icon stays on disk.
bool deleteDesktopShortcut(const QString &name, QString &error)
{
    const QString path = isSinglePathComponent(name) ? entryPath(name) : QString();
    if (path.isEmpty() || !isOurEntry(readEntry(path)) || !QFile::remove(path)) {
        error = QStringLiteral("error, remove failed");
        return false;
    }
    return true;
}
