// The skin switch and the theme file: "theme.xml" fills the option objects,
// the skin's packs are registered under ":/".
#include <skin/kskinstyle.h>

#include <QDomDocument>
#include <QFile>
#include <QMetaProperty>
#include <QResource>

#include <cmath>

namespace skin {

namespace {

const QString kThemeFile = QStringLiteral("theme.xml");
const QString kDefaultPack = QStringLiteral("default.rcc");

// A skin name is one folder of the skin root: it comes from settings or a
// page and must not lead out of the root.
bool isSkinFolderName(const QString &name)
{
    return name.size() <= 255 && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool readTheme(const QString &path, QDomDocument *document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KSkinStyle::kMaxThemeFileSize)
        return false;
    const QByteArray text = file.read(KSkinStyle::kMaxThemeFileSize + 1);
    if (text.size() > KSkinStyle::kMaxThemeFileSize)
        return false;
    return document->setContent(text, false);
}

QList<QDomElement> childElements(const QDomElement &parent, const QString &tag)
{
    QList<QDomElement> elements;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        elements << e;
    return elements;
}

// A gradient's stops: false at the first stop whose position is not a number
// within [0, 1] or whose value is not a colour.
bool readStops(const QDomElement &linear, QGradientStops *stops)
{
    const QList<QDomElement> elements = childElements(linear, QStringLiteral("stop"));
    if (elements.isEmpty())
        return false;
    for (const QDomElement &stop : elements) {
        bool ok = false;
        const double position = stop.attribute(QStringLiteral("pos")).toDouble(&ok);
        if (!ok || !std::isfinite(position) || position < 0 || position > 1)
            return false;
        QColor color;
        if (!parseSkinColor(stop.attribute(QStringLiteral("value")), &color))
            return false;
        stops->append({position, color});
    }
    return true;
}

// Sets the property that the element's `name` attribute names; an element
// without a name names nothing.
void setNamedProperty(QObject *target, const QDomElement &element, const QVariant &value)
{
    const QByteArray name = element.attribute(QStringLiteral("name")).toUtf8();
    if (!name.isEmpty())
        target->setProperty(name.constData(), value);
}

} // namespace

bool parseSkinColor(const QString &text, QColor *color)
{
    if (!text.startsWith(QLatin1Char('#')))
        return false;
    const QString digits = text.mid(1);
    if (digits.size() != 6 && digits.size() != 8)
        return false;
    // Alpha, red, green, blue; without an alpha pair the colour is opaque.
    int components[4] = {digits.size() == 8 ? 0 : 255, 0, 0, 0};
    const int first = digits.size() == 8 ? 0 : 1;
    for (int i = first; i < 4; ++i) {
        bool ok = false;
        const int value = digits.mid((i - first) * 2, 2).toInt(&ok, 16);
        if (!ok)
            continue; // an unreadable pair counts as 0
        if (value < 0)
            return false;
        components[i] = value;
    }
    *color = QColor(components[1], components[2], components[3], components[0]);
    return true;
}

bool KSkinStyle::setSkin(const QString &name)
{
    // Without an option root or a loader there is nothing to switch.
    if (!m_options || !m_loader)
        return false;
    QDir folder = skinRoot;
    QDomDocument theme;
    if (!name.isEmpty()) {
        if (!isSkinFolderName(name) || !folder.exists(name) || !folder.cd(name) || !folder.exists())
            return false;
        // Read before the reset: a theme that does not read leaves the skin
        // in force whole, options and packs alike.
        if (!readTheme(folder.filePath(kThemeFile), &theme))
            return false;
    }

    m_options->resetOptions();
    if (!name.isEmpty()) {
        const QDomElement themeElement = theme.documentElement().firstChildElement(QStringLiteral("theme"));
        for (const QDomElement &style : childElements(themeElement, QStringLiteral("style")))
            loadStyle(style, nullptr);
    }

    if (!currentSkin.isEmpty()) {
        const QDir current(skinRoot.filePath(currentSkin));
        QResource::unregisterResource(current.filePath(kDefaultPack));
        QResource::unregisterResource(current.filePath(moduleName + QStringLiteral(".rcc")));
    }
    if (!name.isEmpty()) {
        QResource::registerResource(folder.filePath(kDefaultPack));
        QResource::registerResource(folder.filePath(moduleName + QStringLiteral(".rcc")));
    }
    m_loader->setSkin(name);
    currentSkin = name;
    return true;
}

void KSkinStyle::loadStyle(const QDomElement &style, KSkinOption *parent)
{
    loadStyleAt(style, parent, 1);
}

void KSkinStyle::loadStyleAt(const QDomElement &style, KSkinOption *parent, int depth)
{
    if (depth > kMaxStyleDepth || !m_options)
        return;
    const QVariant value = m_options->property(style.attribute(QStringLiteral("class")).toUtf8().constData());
    auto *target = qobject_cast<KSkinOption *>(value.value<KSkinOption *>());
    if (!target)
        return;

    if (parent) {
        const QMetaObject *meta = parent->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            target->setProperty(property.name(), property.read(parent));
        }
    }
    // By kind, whatever the order in the file: a nested style sees every
    // value of its enclosing one.
    for (const QDomElement &e : childElements(style, QStringLiteral("color"))) {
        QColor color;
        if (parseSkinColor(e.attribute(QStringLiteral("value")), &color))
            setNamedProperty(target, e, color);
    }
    for (const QDomElement &e : childElements(style, QStringLiteral("pixmap")))
        setNamedProperty(target, e, e.attribute(QStringLiteral("value")));
    for (const QDomElement &e : childElements(style, QStringLiteral("linear"))) {
        const QString spreadText = e.attribute(QStringLiteral("spread"), QStringLiteral("pad"));
        QGradient::Spread spread = QGradient::PadSpread;
        if (spreadText == QLatin1String("reflect"))
            spread = QGradient::ReflectSpread;
        else if (spreadText == QLatin1String("repeat"))
            spread = QGradient::RepeatSpread;
        else if (spreadText != QLatin1String("pad"))
            continue;
        QGradientStops stops;
        if (!readStops(e, &stops))
            continue;
        QLinearGradient gradient(0, 0, 1, 1);
        gradient.setSpread(spread);
        gradient.setStops(stops);
        setNamedProperty(target, e, QVariant::fromValue(gradient));
    }
    for (const QDomElement &e : childElements(style, QStringLiteral("bool")))
        setNamedProperty(target, e, e.attribute(QStringLiteral("value")) == QLatin1String("true"));
    for (const QDomElement &e : childElements(style, QStringLiteral("style")))
        loadStyleAt(e, target, depth + 1);
}

} // namespace skin
