/*
 * Looks up named colours and integer hints for the current skin in XML theme files, which are
 * parsed once and kept in a process-wide cache. loadTheme must first bind a theme key to a file;
 * themeColor and themeHint then read the style "<group>_<skin>" and fall back to the caller's
 * default. Each lookup compares the current skin with the one its key was loaded for and parses
 * the file again when they differ. Styles are cached by class name alone, so files loaded under
 * different keys share one set of records.
 */
#include "kfabrocommonjsapihelper.h"

#include <kappskin.h>
#include <kcachefilemanager.h>
#include <kcoreapplication.h>

#include <QDomDocument>
#include <QFileInfo>
#include <QtDebug>

#include <memory>

namespace {

// Without an application object or a cache file manager the content is empty, which loadTheme then
// meets as a parse failure.
QByteArray themeFileContent(const QString &path)
{
    KCoreApplication *app = KCoreApplication::instance();
    KCacheFileManager *files = app ? app->getCacheFileManager() : nullptr;
    return files ? files->getFileContent(path) : QByteArray();
}

void readStyle(const QDomElement &element, KxFabroThemeStyle &style)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString name = child.attribute(QStringLiteral("name"));
        if (child.tagName() == QLatin1String("color")) {
            const QColor color = KDrawHelper::stringToColor(child.attribute(QStringLiteral("value")));
            style.setColor(name, color);
            // Each subItem is a further name for its parent's colour: "a" with the subItems "b"
            // and "c" stores one colour under three names.
            for (QDomElement sub = child.firstChildElement(QStringLiteral("subItem")); !sub.isNull();
                 sub = sub.nextSiblingElement(QStringLiteral("subItem")))
                style.setColor(sub.attribute(QStringLiteral("name")), color);
        } else if (child.tagName() == QLatin1String("hint")) {
            // Text that is not a number is stored as 0, and a lookup then finds 0 instead of the
            // caller's default.
            style.setHint(name, child.attribute(QStringLiteral("value")).toInt());
        }
    }
}

} // namespace

// `found` tells a stored colour from the default even when the two are equal.
QColor KxFabroThemeStyle::color(const QString &name, const QColor &defaultColor, bool &found) const
{
    const auto it = m_colors.constFind(name);
    found = it != m_colors.constEnd();
    return found ? *it : defaultColor;
}

int KxFabroThemeStyle::hint(const QString &name, int defaultHint, bool &found) const
{
    const auto it = m_hints.constFind(name);
    found = it != m_hints.constEnd();
    return found ? *it : defaultHint;
}

QString currentSkinName()
{
    KAppSkin *skin = KApplication::skin();
    return skin ? skin->getCurSkinName() : QString();
}

KFabroCommonJsApiHelper::KFabroCommonJsApiHelper() : QObject(nullptr) {}

KFabroCommonJsApiHelper::~KFabroCommonJsApiHelper()
{
    // The cache holds raw pointers made in loadTheme and owns them.
    qDeleteAll(m_styles);
}

KFabroCommonJsApiHelper *KFabroCommonJsApiHelper::instance()
{
    // A function-local static: the cache goes when the module is unloaded.
    static std::unique_ptr<KFabroCommonJsApiHelper> helper(new KFabroCommonJsApiHelper);
    return helper.get();
}

bool KFabroCommonJsApiHelper::loadTheme(const QString &themeKey, const QString &filePath)
{
    if (themeKey.isEmpty() || filePath.isEmpty() || !QFileInfo::exists(filePath))
        return false;
    const QString skin = currentSkinName();
    // The path is not compared: a key already loaded for this skin keeps its first file, even when
    // another path is passed.
    if (m_loadedSkins.contains(themeKey) && m_loadedSkins.value(themeKey) == skin
        && m_loadedFiles.contains(themeKey))
        return true;

    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(themeFileContent(filePath), false, &message, &line)) {
        qWarning().noquote() << QStringLiteral("KDomDocument:") + QString::number(line) + QLatin1Char(':') + message;
        return false;
    }
    // Remembered only once the file has parsed, because reloadWhenSkinChanged takes the path from
    // here.
    m_loadedFiles.insert(themeKey, filePath);
    const QDomElement theme = document.documentElement().firstChildElement(QStringLiteral("theme"));
    for (QDomElement element = theme.firstChildElement(QStringLiteral("style")); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString styleClass = element.attribute(QStringLiteral("class"));
        if (!styleClass.endsWith(skin))
            continue;
        // A reference into the hash: a class seen for the first time gets a null entry, filled
        // just below, while a known one keeps its record and is read into again.
        KxFabroThemeStyle *&record = m_styles[styleClass];
        if (!record)
            record = new KxFabroThemeStyle;
        readStyle(element, *record);
    }
    // Set last, so after a failed parse the key still counts as stale and the next lookup tries
    // again.
    m_loadedSkins.insert(themeKey, skin);
    return true;
}

// A key that was never loaded yields an empty path, which loadTheme refuses, so the lookup goes on
// with what is cached.
void KFabroCommonJsApiHelper::reloadWhenSkinChanged(const QString &themeKey, const QString &skin)
{
    if (!m_loadedSkins.contains(themeKey) || m_loadedSkins.value(themeKey) != skin)
        loadTheme(themeKey, m_loadedFiles.value(themeKey));
}

// Group "Panel" and skin "dark" give the key "Panel_dark"; null when no such class was read.
const KxFabroThemeStyle *KFabroCommonJsApiHelper::style(const QString &group, const QString &skin) const
{
    return m_styles.value(QStringLiteral("%1_%2").arg(group, skin));
}

QColor KFabroCommonJsApiHelper::themeColor(const QString &themeKey, const QString &group, const QString &name,
                                           const QColor &defaultColor)
{
    const QString skin = currentSkinName();
    reloadWhenSkinChanged(themeKey, skin);
    bool found = false;
    const KxFabroThemeStyle *record = style(group, skin);
    const QColor color = record ? record->color(name, defaultColor, found) : defaultColor;
    return found ? color : defaultColor;
}

int KFabroCommonJsApiHelper::themeHint(const QString &themeKey, const QString &group, const QString &name,
                                       int defaultHint)
{
    const QString skin = currentSkinName();
    reloadWhenSkinChanged(themeKey, skin);
    bool found = false;
    const KxFabroThemeStyle *record = style(group, skin);
    const int hint = record ? record->hint(name, defaultHint, found) : defaultHint;
    return found ? hint : defaultHint;
}
