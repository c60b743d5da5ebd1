// The style's set-up, its routing of elements to the painters, its metrics
// and its sub-control geometry.
#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include "kskinscale.h"

#include <QFrame>
#include <QWidget>

namespace skin {

namespace {

// Skinned widgets are recognised by class name through the meta-object system, so subclasses count
// as well. A null widget is never skinned, which lets callers dereference the widget after a
// positive answer.
bool isSkinMenu(const QWidget *widget)
{
    return widget && widget->inherits("skin::KMenu");
}

bool isSkinLineEdit(const QWidget *widget)
{
    return widget && widget->inherits("skin::KLineEdit");
}

bool isSkinToolButton(const QWidget *widget)
{
    return widget && widget->inherits("skin::KToolButton");
}

// The option when it is at least version 1 of the type the painter reads,
// else null: a painter never reads fields that the caller did not pass.
template <typename Option> const Option *optionOfType(const Option *option, int type)
{
    return option && option->version >= 1 && option->type == type ? option : nullptr;
}

} // namespace

KSkinStyle::KSkinStyle(QStyle *baseStyle) : QProxyStyle(baseStyle), skinRoot(QString())
{
    registerSkinMetaTypes();
}

KSkinStyle::~KSkinStyle()
{
    // The style owns both objects: a root handed to setOptions() is deleted here, so the caller
    // must not delete it.
    delete m_options;
    delete m_loader;
}

void KSkinStyle::init(const QString &skinRoot, const QString &moduleName, double scaleThreshold)
{
    this->skinRoot = QDir(skinRoot);
    this->moduleName = moduleName;
    // One loader per style at a time.
    delete m_loader;
    // The new loader starts with empty caches. Icons and pixmaps handed out by the old one were
    // copies and outlive it.
    m_loader = new KSkinResourceLoader(moduleName, scaleThreshold);
}

void KSkinStyle::setOptions(KSkinOptionRoot *root)
{
    m_options = root;
}

void KSkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    // The menu painters cast the option to the skin's records, and nothing here checks its type: a
    // skinned menu has to pass KStyleOptionMenuItem for the panel and KStyleOptionMenuFrame for
    // the frame. Menus of other classes go on to the base style.
    if (element == PE_PanelMenu && isSkinMenu(widget))
        return drawPrimitive_PanelMenu(option, painter, widget);
    if (element == PE_FrameMenu && isSkinMenu(widget))
        return drawPrimitive_FrameMenu(option, painter, widget);
    if (element == PE_PanelLineEdit && isSkinLineEdit(widget))
        return drawPrimitive_KLineEdit(option, painter, widget);
    if (element == PE_KShadowBorder)
        return drawPrimitive_KShadowBorder(option && option->version >= 1 ? option : nullptr, painter,
                                           widget);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KSkinStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element == CE_MenuItem && isSkinMenu(widget))
        return drawControl_MenuItem(optionOfType(option, QStyleOption::SO_MenuItem), painter, widget);
    // The base style is bypassed as well: nothing is painted over a skinned menu's unused area.
    if (element == CE_MenuEmptyArea && isSkinMenu(widget))
        return;
    // The skin's ids are not enumerators of ControlElement, so both sides are compared as plain
    // unsigned values.
    switch (unsigned(element)) {
    case unsigned(CE_KRadioButton):
        return drawControl_KRadioButton(optionOfType(option, QStyleOption::SO_Button), painter, widget);
    case unsigned(CE_KCheckBox):
        return drawControl_KCheckBox(optionOfType(option, QStyleOption::SO_Button), painter, widget);
    case unsigned(CE_KPushButton):
        return drawControl_KPushButton(optionOfType(option, QStyleOption::SO_Button), painter, widget);
    default:
        QProxyStyle::drawControl(element, option, painter, widget);
    }
}

void KSkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                    QPainter *painter, const QWidget *widget) const
{
    switch (unsigned(control)) {
    // Spin boxes and scroll bars get the skin's painters whatever their widget's class; the K
    // controls below have ids of their own, which a widget must ask for.
    case unsigned(CC_SpinBox):
        return drawComplexControl_KSpinBox(option, painter, widget);
    case unsigned(CC_ScrollBar):
        return drawComplexControl_KScrollBar(option, painter, widget);
    case unsigned(CC_KComboBox):
        return drawComplexControl_KComboBox(optionOfType(option, QStyleOption::SO_ComboBox), painter, widget);
    case unsigned(CC_KToolButton):
        return drawComplexControl_KToolButton(optionOfType(option, QStyleOption::SO_ToolButton), painter,
                                              widget);
    case unsigned(CC_KSlider):
        return drawComplexControl_KSlider(optionOfType(option, QStyleOption::SO_Slider), painter, widget);
    default:
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
}

int KSkinStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Holds for scroll bars of any widget. The product is truncated: 14 at a factor of 1.25 is
    // 17.5 and gives 17.
    if (metric == PM_ScrollBarExtent)
        return detail::scaledInt(14);
    // Not scaled here: the menu frame painter scales it.
    if (metric == PM_MenuPanelWidth && isSkinMenu(widget))
        return 8;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int KSkinStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                          QStyleHintReturn *returnData) const
{
    // No frame around combo-box pop-ups.
    if (hint == SH_ComboBox_PopupFrameStyle)
        return QFrame::NoFrame | QFrame::Plain;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize KSkinStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const
{
    const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The two extra pixels are scaled and the sum is truncated: a base height of 22 gives 25 at
    // factor 1.5 and 24 at 1.25.
    if (type == CT_MenuItem && isSkinMenu(widget))
        return QSize(base.width(), int(base.height() + detail::scaled(2)));
    return base;
}

QRect KSkinStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                 SubControl subControl, const QWidget *widget) const
{
    if (control == CC_SpinBox) {
        if (const auto *spin = optionOfType(option, QStyleOption::SO_SpinBox))
            return spinBoxSubControlRect(static_cast<const QStyleOptionSpinBox *>(spin), subControl);
    } else if (control == CC_ToolButton && isSkinToolButton(widget)) {
        // The menu part takes the rightmost menuButtonWidth pixels and any other part is cut to
        // what is left. In a 60-pixel widget with a property of 16, the menu starts at x 44 and a
        // part starting at 0 covers 0 to 43. An unset property reads as 0.
        QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
        const int width = widget->width();
        const int menuWidth = widget->property("menuButtonWidth").toInt();
        if (subControl == SC_ToolButtonMenu)
            rect.setLeft(width - menuWidth);
        else
            rect.setWidth(width - menuWidth);
        return rect;
    }
    // Tool buttons of other classes pass through here too. Their options are not slider records,
    // so the scroll-bar method hands them on to the base style.
    if (control == CC_ScrollBar || control == CC_SpinBox || control == CC_ToolButton)
        return subControlRect_KScrollBar(control, option, subControl, widget);
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

// Qt's common spin-box geometry with buttons 14 pixels wide.
QRect KSkinStyle::spinBoxSubControlRect(const QStyleOptionSpinBox *option, SubControl subControl) const
{
    // In an 80 by 24 rectangle at the origin with a frame of 2, the buttons are 10 high and start
    // at x 64: up at y 2, down at y 12. The edit field then spans x 2 to 63.
    const int fw = option->frame ? proxy()->pixelMetric(PM_SpinBoxFrameWidth, option, nullptr) : 0;
    const QRect &r = option->rect;
    const int buttonWidth = 14;
    const int buttonHeight = qMax(r.height() / 2 - fw, 8);
    const int x = r.x() + r.width() - fw - buttonWidth;
    const int y = r.y() + fw;
    const bool noButtons = option->buttonSymbols == QAbstractSpinBox::NoButtons;
    QRect rect;
    switch (subControl) {
    case SC_SpinBoxUp:
        if (noButtons)
            return QRect();
        rect = QRect(x, y, buttonWidth, buttonHeight);
        break;
    case SC_SpinBoxDown:
        if (noButtons)
            return QRect();
        rect = QRect(x, y + buttonHeight, buttonWidth, buttonHeight);
        break;
    case SC_SpinBoxFrame:
        rect = r;
        break;
    case SC_SpinBoxEditField:
        rect = noButtons ? QRect(fw, fw, r.width() - 2 * fw, r.height() - 2 * fw)
                         : QRect(fw, fw, x - fw, r.height() - 2 * fw);
        break;
    default:
        return QRect();
    }
    // The rectangles above are laid out left to right; for right-to-left this mirrors them, moving
    // the buttons to the left side.
    return visualRect(option->direction, r, rect);
}

// A flat scroll bar: no arrow buttons, the groove takes the whole length.
QRect KSkinStyle::subControlRect_KScrollBar(ComplexControl control, const QStyleOptionComplex *option,
                                            SubControl subControl, const QWidget *widget) const
{
    const auto *bar = static_cast<const QStyleOptionSlider *>(optionOfType(option, QStyleOption::SO_Slider));
    if (!bar)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int maxlen = horizontal ? r.width() : r.height();
    int len = maxlen;
    if (bar->maximum != bar->minimum) {
        const int sliderMin = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        // 64-bit arithmetic, as the difference of two ints and the product of page step and length
        // can both overflow an int.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        const qint64 span = range + bar->pageStep;
        // A range that runs backwards or a page step that cancels it leaves
        // nothing to divide by: the slider takes its least length.
        if (span <= 0 || range > 1073741823) {
            len = sliderMin;
        } else {
            // The slider relates to the groove as the page does to range plus page: for 0 to 300,
            // a page of 100 and a groove of 200 the length is 100 * 200 / 400 = 50. At position
            // 150 the slider then starts at 75 of the 150 free pixels.
            len = int(qint64(bar->pageStep) * maxlen / span);
            if (len < sliderMin)
                len = sliderMin;
        }
        // On a very short bar the least length can exceed the groove; without the cap the free
        // length below would be negative.
        if (len > maxlen)
            len = maxlen;
    }
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, maxlen - len,
                                              bar->upsideDown);
    QRect rect;
    switch (subControl) {
    // Sub-page, slider and add-page tile the groove without gap or overlap: 0 to 74, 75 to 124 and
    // 125 to 199 in the example above.
    case SC_ScrollBarAddPage:
        rect = horizontal ? QRect(start + len, 0, maxlen - start - len, r.height())
                          : QRect(0, start + len, r.width(), maxlen - start - len);
        break;
    case SC_ScrollBarSubPage:
        rect = horizontal ? QRect(0, 0, start, r.height()) : QRect(0, 0, r.width(), start);
        break;
    case SC_ScrollBarSlider:
        rect = horizontal ? QRect(start, 0, len, r.height()) : QRect(0, start, r.width(), len);
        break;
    case SC_ScrollBarGroove:
        rect = QRect(0, 0, r.width(), r.height());
        break;
    default:
        break; // arrows, first and last: none
    }
    return visualRect(bar->direction, r, rect);
}

// Outlines a rectangle with chosen corners rounded: mask bit 1 is top left, 2 top right, 4 bottom
// left and 8 bottom right. The path runs down the left side, along the bottom and up the right;
// closing it draws the top. Lines stop one radius short of a rounded corner, where arcTo() picks
// up. With mask 3 and radius 5, a 100 by 40 rectangle at the origin starts at (5,0), curves to
// (0,5), passes (0,40) and (100,40), and curves from (100,5) to (95,0).
QPainterPath KSkinStyle::_getBoundPath(const QRect &rect, int radius, int mask) const
{
    QPainterPath path;
    const qreal x = rect.left(), y = rect.top(), w = rect.width(), h = rect.height(), r = radius;
    if (mask == 0) {
        path.addRect(x, y, w, h);
        return path;
    }
    const int tl = (mask & 1) ? 1 : 0;
    const int tr = (mask & 2) ? 1 : 0;
    const int bl = (mask & 4) ? 1 : 0;
    const int br = (mask & 8) ? 1 : 0;
    path.moveTo(x + tl * r, y);
    if (tl)
        path.arcTo(QRectF(x, y, 2 * r, 2 * r), 90, 90);
    path.lineTo(x, y + h - bl * r);
    if (bl)
        path.arcTo(QRectF(x, y + h - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(x + w - br * r, y + h);
    if (br)
        path.arcTo(QRectF(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r), 270, 90);
    path.lineTo(x + w, y + tr * r);
    if (tr)
        path.arcTo(QRectF(x + w - 2 * r, y, 2 * r, 2 * r), 0, 90);
    path.closeSubpath();
    return path;
}

} // namespace skin
