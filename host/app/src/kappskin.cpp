/*
 * Looks up colours and integer hints in a theme, falling back to the caller's default, and also
 * loads icons and builds rounded-rectangle paths. Theme values lie in one map under "group/key"
 * strings, inside a single process-wide skin. KApplication::skin() hides that skin while its flag
 * is off, and the theme lookups in KDrawHelper then return the default. The control functions
 * write to the skin directly, so values set while it is hidden show up once it is available again.
 */
#include <kappskin.h>
#include <khost/control/app.h>

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <atomic>

namespace {

std::atomic<bool> &skinAvailable()
{
    static std::atomic<bool> available{true};
    return available;
}

KAppSkin *processSkin()
{
    static auto *skin = new KAppSkin; // lives as long as the process
    return skin;
}

QString themeKey(const QString &group, const QString &key)
{
    return group + QLatin1Char('/') + key;
}

} // namespace

QVariant KAppTheme::value(const QString &group, const QString &key) const
{
    return m_values.value(themeKey(group, key));
}

void KAppTheme::setValue(const QString &group, const QString &key, const QVariant &value)
{
    m_values.insert(themeKey(group, key), value);
}

void KAppTheme::clear()
{
    m_values.clear();
}

IKThememLoader::~IKThememLoader() = default;

QColor KAppTheme::getColor(const QString &group, const QString &name, const QColor &defaultColor, int)
{
    // A missing entry becomes empty text, then an invalid colour, and so ends in the default.
    const QColor color = KDrawHelper::stringToColor(value(group, name).toString());
    return color.isValid() ? color : defaultColor;
}

int KAppTheme::getHint(const QString &group, const QString &name, int defaultHint, int)
{
    bool ok = false;
    // The whole text must be a decimal number: " 12 " gives 12, while "12px" or a missing entry
    // gives the default.
    const int hint = value(group, name).toString().trimmed().toInt(&ok);
    return ok ? hint : defaultHint;
}

KAppSkin::KAppSkin(QObject *parent) : QObject(parent) {}

KAppSkin *KApplication::skin()
{
    return skinAvailable() ? processSkin() : nullptr;
}

QIcon KApplication::loadIcon(const QString &name)
{
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return QIcon();
    QIcon icon(name);
    // A file Qt cannot read as a picture gives an icon without sizes.
    return icon.availableSizes().isEmpty() && icon.pixmap(16, 16).isNull() ? QIcon() : icon;
}

int KDrawHelper::getHintFromTheme(const QString &group, const QString &key, int defaultHint)
{
    KAppSkin *skin = KApplication::skin();
    return skin ? skin->getTheme()->getHint(group, key, defaultHint, 0) : defaultHint;
}

QPainterPath KDrawHelper::getBoundPath(const QRectF &rect, double radius, int cornerMask)
{
    QPainterPath path;
    // Flips a negative width or height, so the corner arithmetic below can rely on left <= right
    // and top <= bottom.
    const QRectF r = rect.normalized();
    // Limits the radius to half the shorter side, so neighbouring arcs cannot overlap: a 100 x 20
    // rectangle with radius 15 uses 10. A negative radius becomes 0.
    const double rad = std::max(0.0, std::min(radius, std::min(r.width(), r.height()) / 2));
    // A corner missing from the mask gets 0; its arc is then skipped and the two edges meet at a
    // right angle.
    const auto rounded = [cornerMask, rad](int corner) { return (cornerMask & corner) && rad > 0 ? rad : 0.0; };
    const double tl = rounded(TopLeft), tr = rounded(TopRight), br = rounded(BottomRight), bl = rounded(BottomLeft);
    // The outline runs clockwise on screen from the top edge. Qt counts arc angles
    // counter-clockwise from three o'clock, so a start of 90 with a sweep of -90 goes from the top
    // to the right side. Each arc must begin where the line before it ends, or arcTo adds a
    // connecting line.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QColor KDrawHelper::getColorFromTheme(const QString &group, const QString &key, const QColor &defaultColor)
{
    KAppSkin *skin = KApplication::skin();
    if (!skin)
        return defaultColor;
    // Uses QColor's own parser, so only colour names and # notation are understood here; comma
    // lists are read by stringToColor, which KAppTheme::getColor uses.
    const QColor color(skin->getTheme()->value(group, key).toString());
    return color.isValid() ? color : defaultColor;
}

QColor KDrawHelper::stringToColor(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QColor();
    if (!trimmed.contains(QLatin1Char(',')))
        return QColor(trimmed);
    const QStringList parts = trimmed.split(QLatin1Char(','));
    if (parts.size() != 3 && parts.size() != 4)
        return QColor();
    // Alpha starts at 255, so "10,20,30" is opaque while "10,20,30,128" overwrites it with 128.
    // One bad part rejects the whole text: "256,0,0" and "10,,30" both give an invalid colour.
    int channels[4] = {0, 0, 0, 255};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        channels[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || channels[i] < 0 || channels[i] > 255)
            return QColor();
    }
    return QColor(channels[0], channels[1], channels[2], channels[3]);
}

namespace khost {
namespace control {

void setSkinAvailable(bool available)
{
    skinAvailable() = available;
}

void setSkinThemeValue(const QString &group, const QString &key, const QVariant &value)
{
    processSkin()->getTheme()->setValue(group, key, value);
}

void clearSkinTheme()
{
    processSkin()->getTheme()->clear();
}

void setSkinName(const QString &name)
{
    processSkin()->setCurSkinName(name);
}

void changeSkin(const QString &name)
{
    KAppSkin *skin = processSkin();
    // The name is set before the signal, so receivers that ask the skin find the new one.
    // setSkinName makes the same change silently.
    skin->setCurSkinName(name);
    emit skin->skinChanged();
}

} // namespace control
} // namespace khost
