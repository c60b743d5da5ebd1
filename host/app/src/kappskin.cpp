#include <kappskin.h>
#include <khost/control/app.h>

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

KAppSkin::KAppSkin(QObject *parent) : QObject(parent) {}

KAppSkin *KApplication::skin()
{
    return skinAvailable() ? processSkin() : nullptr;
}

QColor KDrawHelper::getColorFromTheme(const QString &group, const QString &key, const QColor &defaultColor)
{
    KAppSkin *skin = KApplication::skin();
    if (!skin)
        return defaultColor;
    const QColor color(skin->getTheme()->value(group, key).toString());
    return color.isValid() ? color : defaultColor;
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

} // namespace control
} // namespace khost
