// The suite's skin: its name, the theme of the current skin (groups of named
// values: colours as "#rrggbb" or "#aarrggbb" text, flags as numbers) and the
// drawing helper that reads its colours.
//
// The theme's values and the skin's name come from the host program or a test
// (khost::control::setSkinThemeValue, setSkinName); the application has its
// skin unless khost::control::setSkinAvailable turns it off.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVariant>

// The theme's typed reading: a colour or a hint (a number) of a name in a
// group, the default when the theme has no usable value. `flags` is accepted
// for the host's callers and changes nothing.
class KHOST_API IKThememLoader
{
public:
    virtual ~IKThememLoader();
    virtual QColor getColor(const QString &group, const QString &name, const QColor &defaultColor, int flags) = 0;
    virtual int getHint(const QString &group, const QString &name, int defaultHint, int flags) = 0;
};

class KHOST_API KAppTheme : public IKThememLoader
{
public:
    // A colour: the value's text as a colour name (KDrawHelper::stringToColor).
    QColor getColor(const QString &group, const QString &name, const QColor &defaultColor, int flags) override;
    // A hint: the value as a whole number.
    int getHint(const QString &group, const QString &name, int defaultHint, int flags) override;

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
    // The current skin's name ("" until one is set).
    QString getCurSkinName() const { return m_skinName; }
    void setCurSkinName(const QString &name) { m_skinName = name; }

signals:
    // The user switched skins: the theme's values may all have changed
    // (khost::control::changeSkin).
    void skinChanged();

private:
    KAppTheme m_theme;
    QString m_skinName;
};

class KHOST_API KApplication
{
public:
    // The application's skin, or null when it has none.
    static KAppSkin *skin();
    // The icon of a resource or file path (":/icons/close.svg"); a null icon
    // when nothing readable is there.
    static QIcon loadIcon(const QString &name);
};

class KHOST_API KDrawHelper
{
public:
    // The colour named by the theme's text of `key` in `group`; `defaultColor`
    // without skin, value or a valid colour name.
    static QColor getColorFromTheme(const QString &group, const QString &key, const QColor &defaultColor);
    // A colour from its text: "#rgb", "#rrggbb", "#aarrggbb", an SVG colour
    // name, or "r,g,b" / "r,g,b,a" with whole numbers from 0 to 255 (spaces
    // allowed); an invalid colour for anything else.
    static QColor stringToColor(const QString &text);
    // The theme's hint (a whole number) of `key` in `group`; `defaultHint`
    // without skin or a usable value.
    static int getHintFromTheme(const QString &group, const QString &key, int defaultHint);

    // Corners of getBoundPath's mask.
    enum Corner
    {
        TopLeft = 1,
        TopRight = 2,
        BottomRight = 4,
        BottomLeft = 8,
        AllCorners = 15
    };
    // The outline of `rect` with the corners of `cornerMask` rounded by
    // `radius` (at most half the shorter side) and the others square.
    static QPainterPath getBoundPath(const QRectF &rect, double radius, int cornerMask);
};
