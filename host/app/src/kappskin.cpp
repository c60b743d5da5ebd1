#include <kappskin.h>
#include <khost/control/app.h>

#include <QStringList>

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
    const QColor color = KDrawHelper::stringToColor(value(group, name).toString());
    return color.isValid() ? color : defaultColor;
}

int KAppTheme::getHint(const QString &group, const QString &name, int defaultHint, int)
{
    bool ok = false;
    const int hint = value(group, name).toString().trimmed().toInt(&ok);
    return ok ? hint : defaultHint;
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

} // namespace control
} // namespace khost
