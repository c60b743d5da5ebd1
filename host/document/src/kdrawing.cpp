/*
 * Resolves a drawing colour, kept as a kind, a value and a list of transforms, into a concrete
 * QColor. The factories store only what they are given; toQColor looks a scheme or preset entry up
 * in fixed tables and then runs the transforms over the result. Two hash tables map colour names
 * to the enum values that the scheme and preset factories take.
 */
#include <kdrawing.h>

#include <QtMath>

namespace drawing {

namespace {

// The host's default theme: the colours its scheme names stand for.
QRgb schemeRgb(SchemeColor scheme)
{
    switch (scheme) {
    case SchemeBg1:
    case SchemeLt1:
        return qRgb(0xFF, 0xFF, 0xFF);
    case SchemeTx1:
    case SchemeDk1:
        return qRgb(0x00, 0x00, 0x00);
    case SchemeBg2:
    case SchemeLt2:
        return qRgb(0xE7, 0xE6, 0xE6);
    case SchemeTx2:
    case SchemeDk2:
        return qRgb(0x44, 0x54, 0x6A);
    case SchemeAccent1:
        return qRgb(0x44, 0x72, 0xC4);
    case SchemeAccent2:
        return qRgb(0xED, 0x7D, 0x31);
    case SchemeAccent3:
        return qRgb(0xA5, 0xA5, 0xA5);
    case SchemeAccent4:
        return qRgb(0xFF, 0xC0, 0x00);
    case SchemeAccent5:
        return qRgb(0x5B, 0x9B, 0xD5);
    case SchemeAccent6:
        return qRgb(0x70, 0xAD, 0x47);
    case SchemeHlink:
        return qRgb(0x05, 0x63, 0xC1);
    case SchemeFolHlink:
        return qRgb(0x95, 0x4F, 0x72);
    // SchemePhClr has no case of its own, so it resolves to black here, as does a value outside
    // the enum.
    default:
        return qRgb(0, 0, 0);
    }
}

QRgb presetRgb(PresetColor preset)
{
    switch (preset) {
    case PresetWhite:
        return qRgb(0xFF, 0xFF, 0xFF);
    case PresetRed:
        return qRgb(0xFF, 0x00, 0x00);
    case PresetGreen:
        return qRgb(0x00, 0x80, 0x00);
    case PresetBlue:
        return qRgb(0x00, 0x00, 0xFF);
    case PresetYellow:
        return qRgb(0xFF, 0xFF, 0x00);
    case PresetGray:
        return qRgb(0x80, 0x80, 0x80);
    // PresetBlack arrives here too.
    default:
        return qRgb(0, 0, 0);
    }
}

// DrawingML's HSL arithmetic: lumMod, lumOff and satMod act on the HSL form.
QColor applyTransform(const QColor &color, const Color::Transform &transform)
{
    // Starting from a copy means an operation without a case leaves the colour unchanged.
    QColor result = color;
    const double v = transform.value;
    switch (transform.operation) {
    case TransformAlpha:
        // Replaces the alpha rather than scaling it: after 0.5 and then 0.8 the alpha is 0.8.
        result.setAlphaF(qBound(0.0, v, 1.0));
        break;
    case TransformLumMod:
    case TransformLumOff:
    case TransformSatMod: {
        qreal h, s, l, a;
        color.getHslF(&h, &s, &l, &a);
        if (transform.operation == TransformLumMod)
            l = l * v;
        else if (transform.operation == TransformLumOff)
            l = l + v;
        else
            s = s * v;
        // getHslF reports hue -1 for a grey; its saturation is 0, so hue 0 in its place does not
        // alter the colour. Clamping keeps a large factor or offset inside the range fromHslF
        // accepts.
        result = QColor::fromHslF(h < 0 ? 0 : h, qBound(0.0, s, 1.0), qBound(0.0, l, 1.0), a);
        break;
    }
    case TransformShade:
        // Scales each channel towards black: 1 keeps the colour, 0 gives black. Alpha is carried
        // over.
        result.setRgbF(color.redF() * v, color.greenF() * v, color.blueF() * v, color.alphaF());
        break;
    case TransformTint:
        // Scales each channel's distance from white: 0.2 with a value of 0.5 becomes 1 - 0.8 * 0.5
        // = 0.6.
        result.setRgbF(1 - (1 - color.redF()) * v, 1 - (1 - color.greenF()) * v, 1 - (1 - color.blueF()) * v,
                       color.alphaF());
        break;
    }
    return result;
}

} // namespace

// Built on the first call and kept for the program's life, so the reference stays valid. Keys are
// case-sensitive, as in "folHlink".
const QHash<QString, SchemeColor> &shmClrMap()
{
    static const QHash<QString, SchemeColor> map{
        {QStringLiteral("bg1"), SchemeBg1},         {QStringLiteral("tx1"), SchemeTx1},
        {QStringLiteral("bg2"), SchemeBg2},         {QStringLiteral("tx2"), SchemeTx2},
        {QStringLiteral("accent1"), SchemeAccent1}, {QStringLiteral("accent2"), SchemeAccent2},
        {QStringLiteral("accent3"), SchemeAccent3}, {QStringLiteral("accent4"), SchemeAccent4},
        {QStringLiteral("accent5"), SchemeAccent5}, {QStringLiteral("accent6"), SchemeAccent6},
        {QStringLiteral("hlink"), SchemeHlink},     {QStringLiteral("folHlink"), SchemeFolHlink},
        {QStringLiteral("phClr"), SchemePhClr},     {QStringLiteral("dk1"), SchemeDk1},
        {QStringLiteral("lt1"), SchemeLt1},         {QStringLiteral("dk2"), SchemeDk2},
        {QStringLiteral("lt2"), SchemeLt2},
    };
    return map;
}

const QHash<QString, PresetColor> &prstClrMap()
{
    static const QHash<QString, PresetColor> map{
        {QStringLiteral("black"), PresetBlack}, {QStringLiteral("white"), PresetWhite},
        {QStringLiteral("red"), PresetRed},     {QStringLiteral("green"), PresetGreen},
        {QStringLiteral("blue"), PresetBlue},   {QStringLiteral("yellow"), PresetYellow},
        {QStringLiteral("gray"), PresetGray},
    };
    return map;
}

// Keeps the whole value, but toQColor reads only red, green and blue: 0x80FF0000 comes out as
// opaque red.
Color Color::fromRgb(QRgb rgb)
{
    Color color;
    color.m_kind = Rgb;
    color.m_rgb = rgb;
    return color;
}

// Stores the scheme entry, not its colour; the lookup happens at each toQColor call.
Color Color::fromScheme(SchemeColor scheme)
{
    Color color;
    color.m_kind = Scheme;
    color.m_scheme = scheme;
    return color;
}

Color Color::fromPreset(PresetColor preset)
{
    Color color;
    color.m_kind = Preset;
    color.m_preset = preset;
    return color;
}

QColor Color::toQColor() const
{
    QColor color;
    switch (m_kind) {
    case None:
        // An invalid QColor, returned before any transform runs, lets callers tell no colour from
        // black.
        return QColor();
    case Rgb:
        // An RGB value: opaque until an alpha transform says otherwise.
        color = QColor(qRed(m_rgb), qGreen(m_rgb), qBlue(m_rgb));
        break;
    case Scheme:
        color = QColor::fromRgb(schemeRgb(m_scheme));
        break;
    case Preset:
        color = QColor::fromRgb(presetRgb(m_preset));
        break;
    }
    // Order matters, as each transform works on the previous result. Lightness 0.5 with lumMod 0.4
    // then lumOff 0.6 gives 0.2, then 0.8; reversed, 1.1 is clamped to 1 and ends at 0.4.
    for (const Transform &transform : m_transforms)
        color = applyTransform(color, transform);
    return color;
}

} // namespace drawing
