#pragma once

#include <skin/kskinglobal.h>
#include <skin/kskinoption.h>
#include <skin/kskinresourceloader.h>

#include <QDir>
#include <QDomElement>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>

namespace skin {

// The custom elements with which skinned widgets reach the style's painters,
// each with the option record it must pass (kstyleoptions.h).
constexpr QStyle::PrimitiveElement PE_KShadowBorder =
    QStyle::PrimitiveElement(QStyle::PE_CustomBase + 1); // KStyleOptionShadowBorder
constexpr QStyle::ControlElement CE_KRadioButton =
    QStyle::ControlElement(QStyle::CE_CustomBase + 1); // KStyleOptionRadioButton
constexpr QStyle::ControlElement CE_KCheckBox =
    QStyle::ControlElement(QStyle::CE_CustomBase + 2); // KStyleOptionCheckBox
constexpr QStyle::ControlElement CE_KPushButton =
    QStyle::ControlElement(QStyle::CE_CustomBase + 3); // KStyleOptionPushButton
constexpr QStyle::ComplexControl CC_KComboBox =
    QStyle::ComplexControl(QStyle::CC_CustomBase + 1); // KStyleOptionComboBox
constexpr QStyle::ComplexControl CC_KToolButton =
    QStyle::ComplexControl(QStyle::CC_CustomBase + 2); // KStyleOptionToolButton
constexpr QStyle::ComplexControl CC_KSlider =
    QStyle::ComplexControl(QStyle::CC_CustomBase + 3); // KStyleOptionSlider

// The skin library's proxy style. It owns the option tree that theme files
// fill and the resource loader, routes a few standard elements and its own
// custom elements to fourteen painters (each virtual, so a subclass may
// replace it), and forwards everything else to the base style.
//
// A host constructs it over a base style, calls init, setOptions with a root
// whose five objects exist, installs it, and calls setSkin whenever the skin
// changes. A skin is a folder under the skin root with "theme.xml" and the
// packs "default.rcc" and <module>.rcc, whose entries appear under ":/"
// while the skin is current.
//
// Thread-safety: GUI thread only.
class KSKIN_EXPORT KSkinStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit KSkinStyle(QStyle *baseStyle);
    ~KSkinStyle() override;

    void init(const QString &skinRoot, const QString &moduleName, double scaleThreshold);
    // Keeps root; the style deletes the root it holds when it ends (a root
    // that another one replaced is its caller's again).
    void setOptions(KSkinOptionRoot *root);
    KSkinOptionRoot *options() const { return m_options; }
    KSkinResourceLoader *resourceLoader() const { return m_loader; }

    // Switches to the skin folder `name` under the skin root; the empty name
    // returns to no skin. False, with nothing changed, when the name is not a
    // single folder name of the root, the folder or its theme is missing or
    // the theme does not read: a broken skin leaves the one in force whole.
    bool setSkin(const QString &name);
    QString currentSkinName() const { return currentSkin; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    // The longest theme file read, and the deepest nesting of "style"
    // elements applied (deeper ones are skipped with their children).
    static constexpr qint64 kMaxThemeFileSize = 4 * 1024 * 1024;
    static constexpr int kMaxStyleDepth = 32;

protected:
    void loadStyle(const QDomElement &style, KSkinOption *parent);

    virtual void drawPrimitive_PanelMenu(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const;
    virtual void drawPrimitive_FrameMenu(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const;
    virtual void drawPrimitive_KShadowBorder(const QStyleOption *option, QPainter *painter,
                                             const QWidget *widget) const;
    virtual void drawPrimitive_KLineEdit(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const;
    virtual void drawControl_MenuItem(const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const;
    virtual void drawControl_KCheckBox(const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const;
    virtual void drawControl_KRadioButton(const QStyleOption *option, QPainter *painter,
                                          const QWidget *widget) const;
    virtual void drawControl_KPushButton(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const;
    virtual void drawComplexControl_KSpinBox(const QStyleOptionComplex *option, QPainter *painter,
                                             const QWidget *widget) const;
    virtual void drawComplexControl_KComboBox(const QStyleOptionComplex *option, QPainter *painter,
                                              const QWidget *widget) const;
    virtual void drawComplexControl_KToolButton(const QStyleOptionComplex *option, QPainter *painter,
                                                const QWidget *widget) const;
    virtual void drawComplexControl_KSlider(const QStyleOptionComplex *option, QPainter *painter,
                                            const QWidget *widget) const;
    virtual void drawComplexControl_KScrollBar(const QStyleOptionComplex *option, QPainter *painter,
                                               const QWidget *widget) const;
    virtual QRect subControlRect_KScrollBar(ComplexControl control, const QStyleOptionComplex *option,
                                            SubControl subControl, const QWidget *widget) const;

    // A down-pointing triangle in r: pixel by pixel when the brush is the
    // pen's solid colour, else a filled polygon.
    void _drawDownArraw(QPainter *painter, const QRect &r, const QPen &pen, const QBrush &brush) const;
    // The outline of rect along its pixel edges, with the corners of mask
    // rounded (bit 0 top left, 1 top right, 2 bottom left, 3 bottom right).
    QPainterPath _getBoundPath(const QRect &rect, int radius, int mask) const;
    // The colour of stop i at or after position; only its alpha is
    // interpolated from stop i - 1.
    QColor _getColorFromGradient(const QGradient &gradient, double position) const;
    void _drawShadowBorder(QPainter *painter, const QLinearGradient &linear,
                           const QRadialGradient &startCorner, const QRadialGradient &endCorner,
                           double opacity, const QRect &rect, int cornerLength, int side) const;
    void _drawShadowCorner(QPainter *painter, const QRect &rect, QRadialGradient gradient,
                           double opacity) const;

private:
    void loadStyleAt(const QDomElement &style, KSkinOption *parent, int depth);
    QRect spinBoxSubControlRect(const QStyleOptionSpinBox *option, SubControl subControl) const;

    KSkinOptionRoot *m_options = nullptr;
    KSkinResourceLoader *m_loader = nullptr;
    QDir skinRoot;
    QString currentSkin;
    QString moduleName;
};

// Adds nothing but its meta-object.
class KSKIN_EXPORT KSkinStyleEx : public KSkinStyle
{
    Q_OBJECT

public:
    using KSkinStyle::KSkinStyle;
};

// Reads "#RRGGBB" or "#AARRGGBB" (digits of either case); false for any other
// text. A pair that is not a number counts as 0; a negative one fails.
KSKIN_EXPORT bool parseSkinColor(const QString &text, QColor *color);

} // namespace skin
