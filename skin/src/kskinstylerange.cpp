// The painters of sliders, scroll bars and spin boxes.
#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include "kskinscale.h"

#include <QPainter>
#include <QWidget>

namespace skin {

using detail::scaled;
using detail::scaledInt;

namespace {

// Lies under the page areas and also under the slider, so the margins and rounded ends of the
// thumb show the groove's colour.
const QColor kScrollGroove(0xf1, 0xf1, 0xf1);

// The base styles draw a spin arrow into the button less 12 pixels above and
// below; a button lower than 24 pixels keeps half its height for the arrow
// instead of a rectangle turned inside out.
QRect spinArrowRect(const QRect &button)
{
    // A button 40 pixels high gets an inset of 12, which leaves 16 rows for the arrow; one of 20
    // gets 20 / 4 = 5, which leaves 10.
    const int inset = button.height() >= 24 ? 12 : button.height() / 4;
    return button.adjusted(2, inset, -1, -inset);
}

} // namespace

// Paints the groove as two halves that meet under the handle's centre, then the handle over the
// seam. The colours come from the option's skinOption, or from the fixed set in the else branch
// when that pointer is null. The option must be a KStyleOptionSlider, since the cast does not
// check its type; a null option or widget paints nothing.
void KSkinStyle::drawComplexControl_KSlider(const QStyleOptionComplex *option, QPainter *painter,
                                            const QWidget *widget) const
{
    const auto *slider = static_cast<const KStyleOptionSlider *>(option);
    if (!slider || !widget)
        return; // the handle's place comes from the widget's style
    painter->save();
    const bool enabled = slider->state & State_Enabled;
    const bool sunken = slider->state & State_Sunken;
    const bool hover = slider->state & State_MouseOver;
    const QRect &R = slider->rect;

    QRect groove(0, 0, int(R.width() - scaled(6)), scaledInt(slider->grooveThickness));
    groove.moveCenter(R.center());
    // Only the centre of the style's rectangle is used, moved one pixel left; the size comes from
    // the option. The centre has to be read before setSize, which keeps the top left corner and so
    // shifts the centre.
    QRect handle = widget->style()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const QPoint centre = handle.center() - QPoint(1, 0);
    handle.setSize(QSize(scaledInt(slider->handleSize.width()), scaledInt(slider->handleSize.height())));
    handle.moveCenter(centre);
    if (handle.left() == 0)
        handle.moveLeft(1);

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Read after the handle has got its final place, so that the colour change follows it.
    const int split = handle.center().x();
    // QRect takes both corners as inclusive, so the two halves share the column at split.
    const QRect left(groove.topLeft(), QPoint(split, groove.bottom()));
    const QRect right(QPoint(split, groove.top()), groove.bottomRight());

    QColor border, fill;
    if (const KSkinOptionPeSlider *skin = slider->skinOption) {
        // The mark is four columns wide, from centre - 1 to centre + 2, and ends on the groove's
        // top row. It comes first so that the groove is painted over its foot.
        if (slider->showCentreMark) {
            painter->save();
            painter->setPen(Qt::transparent);
            painter->setBrush(skin->rightBg());
            painter->drawRoundedRect(QRect(QPoint(groove.center().x() - 1, scaledInt(2)),
                                           QPoint(groove.center().x() + 2, groove.top())),
                                     25, 25, Qt::RelativeSize);
            painter->restore();
        }
        painter->setPen(Qt::transparent);
        painter->setBrush(enabled ? skin->leftBg() : skin->leftBgDisabled());
        // Relative radii are percentages of half a side: a part 100 wide and 4 high gets radii of
        // 12.5 and 0.5 pixels, so the rounding stretches with the part's length.
        painter->drawRoundedRect(left, 25, 25, Qt::RelativeSize);
        painter->setBrush(enabled ? skin->rightBg() : skin->rightBgDisabled());
        painter->drawRoundedRect(right, 25, 25, Qt::RelativeSize);
        // Disabled wins over pressed, and pressed over hover.
        if (!enabled) {
            border = skin->sliderbdDisabled();
            fill = skin->sliderbgDisabled();
        } else if (sunken) {
            border = skin->sliderbddown();
            fill = skin->sliderbgdown();
        } else if (hover) {
            border = skin->sliderbdhover();
            fill = skin->sliderbghover();
        } else {
            border = skin->sliderbd();
            fill = skin->sliderbg();
        }
        QPen pen(border);
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->setBrush(fill);
        // Half the width as an absolute radius makes a 12 by 12 handle a circle and a 10 by 20 one
        // a pill.
        painter->drawRoundedRect(handle, handle.width() / 2.0, handle.width() / 2.0, Qt::AbsoluteSize);
    } else {
        painter->fillRect(left, QColor(0x22, 0x85, 0xea));
        painter->fillRect(right, QColor(0xbf, 0xc0, 0xc5));
        border = QColor(0xbf, 0xc0, 0xc5);
        fill = Qt::white;
        // These tests overwrite each other in turn, so their order sets the priority: pressed
        // replaces hover, and hover replaces the enabled border.
        if (enabled)
            border = QColor(0x22, 0x85, 0xea);
        if (hover) {
            border = QColor(0x5b, 0x88, 0xe3);
            fill = QColor(0xf1, 0xf7, 0xfb);
        }
        if (sunken) {
            border = QColor(0x5b, 0x88, 0xe3);
            fill = QColor(0xd5, 0xe6, 0xf5);
        }
        QPen pen(border);
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->setBrush(fill);
        painter->drawEllipse(handle);
    }
    painter->restore();
}

// Paints just the two page areas and the slider, not the arrow buttons. The thumb is put together
// from a plain rectangle and two half discs, placed according to the orientation.
void KSkinStyle::drawComplexControl_KScrollBar(const QStyleOptionComplex *option, QPainter *painter,
                                               const QWidget *widget) const
{
    if (!option || option->version < 1 || option->type != QStyleOption::SO_Slider)
        return;
    const auto *bar = static_cast<const QStyleOptionSlider *>(option);
    for (SubControl page : {SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
        if (bar->subControls & page)
            painter->fillRect(proxy()->subControlRect(CC_ScrollBar, bar, page, widget), kScrollGroove);
    }
    if (!(bar->subControls & SC_ScrollBarSlider))
        return;
    const QRect s = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    painter->fillRect(s, kScrollGroove);
    QRectF body, firstCap, secondCap;
    int firstAngle, secondAngle;
    if (bar->orientation == Qt::Horizontal) {
        // When 3 scales to 3 pixels, a slider 40 by 14 gives r 40 by 8, so d is 8: the body is 32
        // wide, 4 in from each end, and the caps are half discs within 8 by 8 squares at the ends.
        const QRectF r(s.adjusted(0, scaledInt(3), 0, int(scaled(-3))));
        const qreal d = r.height();
        body = r.adjusted(d / 2, 0, -d / 2, 0);
        firstCap = QRectF(r.topLeft(), QSizeF(d, d));
        secondCap = QRectF(QPointF(r.right() - d, r.top()), QSizeF(d, d));
        // Angles run anticlockwise from three o'clock, so a half turn from 90 covers the left half
        // and one from 270 the right. The vertical branch uses 0 for the upper half and 180 for
        // the lower.
        firstAngle = 90;
        secondAngle = 270;
    } else {
        const QRectF r(s.adjusted(scaledInt(3), 0, int(scaled(-3)), 0));
        const qreal d = r.width();
        body = r.adjusted(0, d / 2, 0, -d / 2);
        firstCap = QRectF(r.topLeft(), QSizeF(d, d));
        secondCap = QRectF(QPointF(r.left(), r.bottom() - d), QSizeF(d, d));
        firstAngle = 0;
        secondAngle = 180;
    }
    // The state is that of the whole option; activeSubControls is not consulted.
    QColor thumb(0xcf, 0xcf, 0xcf);
    if (bar->state & State_Sunken)
        thumb = QColor(0xa0, 0xa0, 0xa0);
    else if (bar->state & State_MouseOver)
        thumb = QColor(0xbe, 0xbe, 0xbe);
    painter->save();
    painter->setPen(Qt::transparent);
    painter->setBrush(thumb);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillRect(body, thumb);
    // drawChord counts in sixteenths of a degree, hence the factor.
    painter->drawChord(firstCap, firstAngle * 16, 180 * 16);
    painter->drawChord(secondCap, secondAngle * 16, 180 * 16);
    painter->restore();
}

void KSkinStyle::drawComplexControl_KSpinBox(const QStyleOptionComplex *option, QPainter *painter,
                                             const QWidget *widget) const
{
    if (!option || option->version < 1 || option->type != QStyleOption::SO_SpinBox)
        return;
    const auto *spin = static_cast<const QStyleOptionSpinBox *>(option);
    // The copy is altered for each button and handed to the primitives, while spin stays as it
    // came for the geometry queries and for the next button.
    QStyleOptionSpinBox copy = *spin;

    if (spin->frame && (spin->subControls & SC_SpinBoxFrame)) {
        painter->setPen(QColor(0xcc, 0xcc, 0xcc));
        if (!(spin->state & State_Enabled))
            painter->setBrush(QColor(0xf0, 0xf0, 0xf0));
        // A one pixel pen covers one pixel more than the size given, so a 100 by 20 frame is drawn
        // as 99 by 19.
        painter->drawRect(
            proxy()->subControlRect(CC_SpinBox, spin, SC_SpinBoxFrame, widget).adjusted(0, 0, -1, -1));
    }

    struct Button
    {
        SubControl control;
        QAbstractSpinBox::StepEnabledFlag step;
        PrimitiveElement plusMinus;
        PrimitiveElement arrow;
        QMargins fillGrowth; // the button's fill reaches past its rectangle
    };
    // Margins are left, top, right, bottom: a 20 by 12 up button is filled 21 by 14, a down button
    // of that size 21 by 13.
    const Button buttons[] = {
        {SC_SpinBoxUp,
         QAbstractSpinBox::StepUpEnabled,
         PE_IndicatorSpinPlus,
         PE_IndicatorSpinUp,
         {0, 2, 1, 0}},
        {SC_SpinBoxDown,
         QAbstractSpinBox::StepDownEnabled,
         PE_IndicatorSpinMinus,
         PE_IndicatorSpinDown,
         {0, 0, 1, 1}},
    };
    for (const Button &button : buttons) {
        if (!(spin->subControls & button.control))
            continue;
        // Starts afresh, or the disabled palette and state flags of the up button would carry over
        // to the down button.
        copy.state = spin->state;
        copy.palette = spin->palette;
        copy.subControls = button.control;
        // One direction can be unavailable while the spin box itself is enabled; then just that
        // button is disabled.
        const bool stepEnabled = spin->stepEnabled & button.step;
        if (!stepEnabled) {
            copy.palette.setCurrentColorGroup(QPalette::Disabled);
            copy.state &= ~State_Enabled;
        }
        if (spin->activeSubControls == button.control && (spin->state & State_Sunken)) {
            copy.state |= State_On | State_Sunken;
        } else {
            copy.state &= ~State_Sunken;
            copy.state |= State_Raised;
        }
        const PrimitiveElement element =
            spin->buttonSymbols == QAbstractSpinBox::PlusMinus ? button.plusMinus : button.arrow;
        copy.rect = proxy()->subControlRect(CC_SpinBox, spin, button.control, widget);
        const QColor fill =
            (copy.state & (State_On | State_Sunken)) ? QColor(0xe8, 0xf3, 0xfd) : QColor(0xdb, 0xdb, 0xda);
        painter->fillRect(copy.rect.marginsAdded(button.fillGrowth), fill);
        if (button.control == SC_SpinBoxDown) {
            painter->save();
            painter->setPen(QColor(0xb9, 0xba, 0xb9));
            // The extra column matches the fill's growth to the right.
            painter->drawLine(copy.rect.topLeft(), QPoint(copy.rect.right() + 1, copy.rect.top()));
            painter->restore();
        }
        // From here the rectangle is the arrow's; the fill and the line above need the whole
        // button.
        copy.rect = spinArrowRect(copy.rect);
        if ((!(spin->state & State_Enabled) || !stepEnabled) &&
            proxy()->styleHint(SH_EtchDisabledText, spin, widget)) {
            QStyleOptionSpinBox etched = copy;
            // The light copy sits one pixel right and down and is drawn first, so it shows as an
            // edge behind the arrow.
            etched.rect.translate(1, 1);
            etched.palette.setColor(QPalette::ButtonText, etched.palette.light().color());
            proxy()->drawPrimitive(element, &etched, painter, widget);
        }
        // Without a group, setColor sets the role for the active, inactive and disabled groups, so
        // a disabled arrow has this colour too.
        copy.palette.setColor(QPalette::ButtonText, QColor(0x46, 0x56, 0x67));
        proxy()->drawPrimitive(element, &copy, painter, widget);
    }
}

} // namespace skin
