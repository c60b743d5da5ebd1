// The theme cache of the service's pages: the colours and hints of the style
// classes read from each theme key's theme file, for the host's current skin,
// shared by every script object of the process. The same object carries the
// pages' common properties as dynamic properties.
//
// Theme file: any document element; its first child "theme"; in it the first
// child "style" and every later sibling element, taken when its "class" ends
// with the current skin name (every one while that name is empty). A taken
// element's children "color" (name, value, and one more name per child
// "subItem") and "hint" (name, decimal value, 0 when it is none) fill the
// record of its class; later values overwrite earlier ones and records are
// never removed.
// Thread-safety: the UI thread only.
#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

// The colours and hints of one style class.
class KxFabroThemeStyle
{
public:
    QColor color(const QString &name, const QColor &defaultColor, bool &found) const;
    int hint(const QString &name, int defaultHint, bool &found) const;
    void setColor(const QString &name, const QColor &color) { m_colors.insert(name, color); }
    void setHint(const QString &name, int hint) { m_hints.insert(name, hint); }

private:
    QMap<QString, QColor> m_colors;
    QMap<QString, int> m_hints;
};

class KFabroCommonJsApiHelper : public QObject
{
    Q_OBJECT
public:
    // The process-wide cache, made on first use; it goes with the module.
    static KFabroCommonJsApiHelper *instance();
    ~KFabroCommonJsApiHelper() override;

    // Reads the theme file for the key (see above); false for a missing file, an
    // empty key or a file that is no well-formed XML (then a warning, and the
    // earlier records stay). True at once while the key's file was loaded for
    // the current skin already.
    bool loadTheme(const QString &themeKey, const QString &filePath);

    // The colour (hint) of `name` in the class "<group>_<current skin>",
    // reloading the key's recorded file first when the skin changed since;
    // the default when the class or the name is unknown.
    virtual QColor themeColor(const QString &themeKey, const QString &group, const QString &name,
                              const QColor &defaultColor);
    virtual int themeHint(const QString &themeKey, const QString &group, const QString &name, int defaultHint);

private:
    KFabroCommonJsApiHelper();
    void reloadWhenSkinChanged(const QString &themeKey, const QString &skin);
    const KxFabroThemeStyle *style(const QString &group, const QString &skin) const;

    QHash<QString, KxFabroThemeStyle *> m_styles;
    QMap<QString, QString> m_loadedSkins;
    QMap<QString, QString> m_loadedFiles;
};

// The host application's current skin name; empty without application skin.
QString currentSkinName();
