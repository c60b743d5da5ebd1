// The suite's skin: the theme of the current skin (groups of named values:
// colours as "#rrggbb" or "#aarrggbb" text, flags as numbers) and the drawing
// helper that reads its colours.
//
// The theme's values come from the host program or a test
// (khost::control::setSkinThemeValue); the application has its skin unless
// khost::control::setSkinAvailable turns it off.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

class KHOST_API KAppTheme
{
public:
    // The value of `key` in `group`; invalid when the theme has none.
    QVariant value(const QString &group, const QString &key) const;
    void setValue(const QString &group, const QString &key, const QVariant &value);
    void clear();

private:
    QHash<QString, QVariant> m_values; // "<group>/<key>"
};

class KHOST_API KAppSkin : public QObject
{
    Q_OBJECT
public:
    explicit KAppSkin(QObject *parent = nullptr);
    // The current theme; never null.
    KAppTheme *getTheme() { return &m_theme; }

private:
    KAppTheme m_theme;
};

class KHOST_API KApplication
{
public:
    // The application's skin, or null when it has none.
    static KAppSkin *skin();
};

class KHOST_API KDrawHelper
{
public:
    // The colour named by the theme's text of `key` in `group`; `defaultColor`
    // without skin, value or a valid colour name.
    static QColor getColorFromTheme(const QString &group, const QString &key, const QColor &defaultColor);
};
