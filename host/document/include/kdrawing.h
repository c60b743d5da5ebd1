// The host's drawing interface: colours, fills, pictures and outlines of a
// drawing shape, and the drawing shape itself (`drawing::AbstractShape`),
// which paints them. Geometry is in 1/1440 inch (twips).
//
// Values are plain copyable records; a shape hands out copies and takes new
// values through its setters, each a change of the document (recorded in the
// open undo step, kformattransguard.h). A drawing::AbstractShape pointer
// handed out by the object model carries no reference: the shape owns it.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <kxdocumentcodes.h>

#include <windows.h>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

namespace kpt {
class PainterExt;
}

namespace drawing {

using FillType = int;          // khost::codes::DrawingFillType
using PositiveFixedAngle = int; // 1/60000 degree
using FillShadeType = int;

enum SchemeColor
{
    SchemeNone = -1,
    SchemeBg1 = 0,
    SchemeTx1,
    SchemeBg2,
    SchemeTx2,
    SchemeAccent1,
    SchemeAccent2,
    SchemeAccent3,
    SchemeAccent4,
    SchemeAccent5,
    SchemeAccent6,
    SchemeHlink,
    SchemeFolHlink,
    SchemePhClr,
    SchemeDk1,
    SchemeLt1,
    SchemeDk2,
    SchemeLt2,
};

enum PresetColor
{
    PresetNone = -1,
    PresetBlack = 0,
    PresetWhite,
    PresetRed,
    PresetGreen,
    PresetBlue,
    PresetYellow,
    PresetGray,
};

// The operations a colour transform applies (DrawingML's element numbers).
enum TransformOperation
{
    TransformAlpha = 0,
    TransformLumMod = 18,
    TransformLumOff = 19,
    TransformSatMod = 24,
    TransformShade = 26,
    TransformTint = 27,
};

// The scheme and preset colour names of DrawingML ("accent1", "red", ...).
KHOST_API const QHash<QString, SchemeColor> &shmClrMap();
KHOST_API const QHash<QString, PresetColor> &prstClrMap();

class KHOST_API Color
{
public:
    struct Transform
    {
        TransformOperation operation;
        double value; // the DrawingML value / 100000
    };

    Color() = default;
    // An RGB value (0xRRGGBB; a high byte is not read: the colour is opaque).
    static Color fromRgb(QRgb rgb);
    static Color fromScheme(SchemeColor scheme);
    static Color fromPreset(PresetColor preset);

    void addTransform(TransformOperation operation, double value) { m_transforms.append({operation, value}); }
    QVector<Transform> transforms() const { return m_transforms; }
    bool isValid() const { return m_kind != None; }
    SchemeColor scheme() const { return m_scheme; }
    PresetColor preset() const { return m_preset; }
    // The colour painted: the base colour (scheme colours from the host's
    // default theme) with the transforms applied in order, by DrawingML's arithmetic.
    QColor toQColor() const;

private:
    enum Kind
    {
        None,
        Rgb,
        Scheme,
        Preset
    };
    Kind m_kind = None;
    QRgb m_rgb = 0;
    SchemeColor m_scheme = SchemeNone;
    PresetColor m_preset = PresetNone;
    QVector<Transform> m_transforms;
};

struct GradientStop
{
    double position = 0; // 0 to 1
    Color color;
};

// The picture data of a fill or a picture shape.
class KHOST_API PictureLayer
{
public:
    PictureLayer() = default;
    explicit PictureLayer(const QImage &image, quint32 atom = 0) : m_image(image), m_atom(atom) {}
    // The atom of the picture in the document's picture store; 0 for none.
    quint32 blipAtom() const { return m_atom; }
    QImage image() const { return m_image; }
    bool isNull() const { return m_image.isNull(); }

private:
    QImage m_image;
    quint32 m_atom = 0;
};

class KHOST_API Blip
{
public:
    Blip() = default;
    explicit Blip(const PictureLayer &layer) : m_layer(layer) {}
    PictureLayer imageLayer() const { return m_layer; }
    // Whether the picture was adjusted (brightness, recolouring, crop).
    bool hasImageProperties() const { return m_imageProperties; }
    void setHasImageProperties(bool has) { m_imageProperties = has; }

private:
    PictureLayer m_layer;
    bool m_imageProperties = false;
};

class KHOST_API Fill
{
public:
    Fill() = default;
    explicit Fill(FillType type) : m_type(type), m_typed(true) {}

    // A fill never given a type is null.
    bool isNull() const { return !m_typed; }
    FillType type() const { return m_type; }
    Color color() const { return m_color; }
    void setColor(const Color &color) { m_color = color; }
    QVector<GradientStop> stops() const { return m_stops; }
    void setStops(const QVector<GradientStop> &stops) { m_stops = stops; }
    FillShadeType shadeType() const { return m_shadeType; }
    void setShadeType(FillShadeType shadeType) { m_shadeType = shadeType; }
    PositiveFixedAngle linearAngle() const { return m_angle; }
    void setLinearAngle(PositiveFixedAngle angle) { m_angle = angle; }
    bool angleScaled() const { return m_angleScaled; }
    void setAngleScaled(bool scaled) { m_angleScaled = scaled; }
    Blip blip() const { return m_blip; }
    Blip *mutableBlip() { return &m_blip; }
    void setBlip(const Blip &blip) { m_blip = blip; }

private:
    FillType m_type = khost::codes::DrawingFillNone;
    bool m_typed = false;
    Color m_color;
    QVector<GradientStop> m_stops;
    FillShadeType m_shadeType = 0;
    PositiveFixedAngle m_angle = 0;
    bool m_angleScaled = false;
    Blip m_blip;
};

class KHOST_API Outline
{
public:
    Outline() = default;
    Outline(const Fill &fill, double widthTwips) : m_fill(fill), m_width(widthTwips) {}
    Fill fill() const { return m_fill; }
    void setFill(const Fill &fill) { m_fill = fill; }
    double width() const { return m_width; }

private:
    Fill m_fill;
    double m_width = 0;
};

// The drawing interface of a shape; the AbstractShape is the object that carries it.
class IDrawingShape : public IUnknown
{
};

// What paints a shape: its bounds, its transform into the page and its
// painting, in 1/1440 inch.
class DrawingObject
{
public:
    // The bounds in the page; `option` 1 asks for the painted bounds.
    virtual QRectF boundingRect(int option) const = 0;
    // The shape's transform into the page (identity here: the bounds are the page's).
    virtual QTransform transform() const = 0;
    // Paints in the painter's page coordinates with the default paint options.
    virtual void paint(kpt::PainterExt *painter) const = 0;

protected:
    ~DrawingObject() = default;
};

// One paragraph of a shape's text body: its text and the character size at
// its start, in twentieths of a point.
struct TextParagraph
{
    QString text;
    int characterSize = 0;
};

class AbstractShape : public IDrawingShape
{
public:
    // The object that paints it; null when it has none (KxShape::hasDrawingObject).
    virtual const DrawingObject *drawingObject() const { return nullptr; }
    // The paragraphs of its text body; false when it has no text body.
    virtual bool textBody(QVector<TextParagraph> *paragraphs) const
    {
        Q_UNUSED(paragraphs)
        return false;
    }
    // The kind text of its embedded object ("dschart", ...); empty when it holds none.
    virtual QString embeddedObjectKind() const { return QString(); }

    virtual bool isGroup() const = 0;
    // The drawing kind (khost::codes::DrawingKind).
    virtual int shapeKind() const = 0;

    virtual QString description() const = 0;
    virtual void setDescription(const QString &description) = 0;
    virtual Fill fill() const = 0;
    virtual bool setFill(const Fill &fill) = 0;
    virtual Outline outline() const = 0;
    virtual void setOutline(const Outline &outline) = 0;
    // The picture of a picture shape; null for others.
    virtual PictureLayer picture() const = 0;
    virtual void setPicture(const PictureLayer &picture) = 0;
    virtual bool hasChart() const = 0;
    virtual void setPresetGeometry(int presetType) = 0;
    // Bounds in 1/1440 inch in the shape's page.
    virtual QRectF bounds() const = 0;
    // Sets a property of the drawing shape (kxdocumentcodes.h), a change of the document.
    virtual void setShapeProperty(int code, int value)
    {
        Q_UNUSED(code)
        Q_UNUSED(value)
    }
    // Moves and sizes the shape (1/1440 inch), a change of the document.
    virtual void setBounds(const QRectF &bounds) { Q_UNUSED(bounds) }
    // Paints the shape (its members for a group) in the painter's page coordinates.
    virtual void paint(kpt::PainterExt *painter) const = 0;
    // The members of a group, borrowed; empty for other shapes.
    virtual QVector<AbstractShape *> childShapes() const = 0;
};

} // namespace drawing
