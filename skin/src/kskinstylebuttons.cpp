// The painters of push buttons, check boxes, radio buttons, tool buttons,
// combo boxes, line edits and menus.
#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include "kskinscale.h"

#include <QPainter>
#include <QWidget>

namespace skin {

using detail::scaled;
using detail::scaledInt;

namespace {

const QColor kMenuLine(0xbf, 0xbf, 0xbf);
const QColor kGreyText(0x9f, 0x9f, 0x9f);

// TextShowMnemonic makes the painter treat an ampersand as a mnemonic prefix; TextHideMnemonic
// keeps that and just leaves out the underline, so the prefix itself is not drawn in either case.
int mnemonicFlags(const QStyle *style, const QStyleOption *option, const QWidget *widget)
{
    int flags = Qt::TextShowMnemonic;
    if (!style->styleHint(QStyle::SH_UnderlineShortcut, option, widget))
        flags |= Qt::TextHideMnemonic;
    return flags;
}

// A font's copy one pixel larger, also when it was given in points.
QFont onePixelLarger(const QFont &font)
{
    QFont larger(font);
    // pixelSize() is -1 for a font set in points; QFontInfo then supplies the size in use.
    const int pixelSize = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    larger.setPixelSize(qMax(1, pixelSize + 1));
    return larger;
}

} // namespace

void KSkinStyle::drawPrimitive_PanelMenu(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const
{
    const auto *menu = static_cast<const KStyleOptionMenuItem *>(option);
    if (!menu)
        return;
    const QColor line = menu->skinOption ? menu->skinOption->frame() : kMenuLine;
    painter->save();
    const int m = pixelMetric(PM_MenuPanelWidth, option, widget);
    // Without a skin the panel is filled white up to the column before the line. In a
    // 200-pixel-wide menu with a metric of 8 the fill covers x 8 to 190 and the line stands at
    // 191.
    if (!menu->skinOption)
        painter->fillRect(menu->rect.adjusted(m, m, -m - 1, -m), Qt::white);
    const QRect r = menu->rect.adjusted(m, m, -m, -m);
    painter->setPen(line);
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

void KSkinStyle::drawPrimitive_FrameMenu(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const
{
    const auto *frame = static_cast<const KStyleOptionMenuFrame *>(option);
    if (!frame)
        return;
    const QColor line = frame->skinOption ? frame->skinOption->frame() : kMenuLine;
    painter->save();
    painter->setPen(line);
    painter->setBrush(Qt::NoBrush);
    // drawRect() with a one-pixel pen puts its right and bottom edges one pixel beyond the QRect,
    // hence the uneven insets. In a 200 by 100 menu at factor 1, d is 8 and the lines fall at x 7
    // and 191 and at y 7 and 92. At factor 1.5, d is 12.
    const int d = scaledInt(pixelMetric(PM_MenuPanelWidth, option, widget));
    painter->drawRect(frame->rect.adjusted(d - 1, d - 1, -d - 1, -d));
    painter->restore();
}

void KSkinStyle::drawPrimitive_KLineEdit(const QStyleOption *option, QPainter *painter, const QWidget *) const
{
    // A resting or disabled line edit gets nothing from this painter, not even a background.
    if (!option || !(option->state & State_Enabled) || !(option->state & (State_HasFocus | State_MouseOver)))
        return;
    // Focus wins over hover when both hold.
    const QColor border =
        (option->state & State_HasFocus) ? QColor(0x23, 0x85, 0xea) : QColor(0x95, 0xbc, 0xf3);
    painter->save();
    painter->setPen(QPen(QBrush(border), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void KSkinStyle::drawControl_MenuItem(const QStyleOption *option, QPainter *painter,
                                      const QWidget *widget) const
{
    const auto *item = static_cast<const KStyleOptionMenuItem *>(option);
    if (!item)
        return;
    const bool ownSkin = item->skinOption != nullptr;
    // An item's own skin takes precedence over the style's root options. The difference matters
    // further down, where ownSkin also decides the filled areas and the text colour.
    const KSkinOptionMenuItem *skin =
        ownSkin ? item->skinOption : (m_options ? m_options->menuItem() : nullptr);
    if (!skin)
        return; // no colours to paint with
    const QRect &rect = item->rect;
    const QRect widgetRect = widget ? widget->rect() : rect;
    const int pm = pixelMetric(PM_MenuPanelWidth, option, widget);
    // The icon column is 16 scaled pixels wide in a menu with checkable items, else it follows the
    // widest icon. At factor 1 with checkable items, iw is 16 and the text starts at 16 + 17 + 8 =
    // 41; with no column at all it starts at 18.
    const int iw = item->menuHasCheckableItems ? scaledInt(16) : item->maxIconWidth - 4;
    const int textLeft = (iw > 0 ? iw + 17 : 10) + pm;
    const int W = rect.width();
    const int H = rect.height();
    const int top = rect.top();
    const bool enabled = item->state & State_Enabled;
    const bool selected = item->state & State_Selected;

    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const int y = top + H / 2;
        painter->save();
        if (ownSkin)
            painter->fillRect(rect, skin->separatorBg());
        painter->setPen(skin->separator());
        painter->drawLine(textLeft, y, pm + W - 11, y);
        painter->restore();
        return;
    }

    const QRect checkRect = visualRect(item->direction, rect, QRect(pm + 10, rect.y(), iw, H));
    // With its own skin an item fills the whole widget rectangle, so the painter's clip decides
    // how much of it shows. Without one, an unselected item fills nothing and what lies behind
    // stays visible.
    if (selected)
        painter->fillRect(ownSkin ? widgetRect : rect, skin->hover());
    else if (ownSkin)
        painter->fillRect(widgetRect, skin->bg());

    // The mark needs the loader made by init(); without it a checked item is drawn unmarked. An
    // icon is painted afterwards around the same centre, so it lies over the mark.
    if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked && m_loader)
        m_loader->loadIcon(QStringLiteral("menuitem-check"))
            .paint(painter, checkRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

    if (!item->icon.isNull()) {
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        const int size = scaledInt(proxy()->pixelMetric(PM_SmallIconSize, option, widget));
        const QPixmap pixmap =
            item->icon.pixmap(QSize(size, size), mode, item->checked ? QIcon::On : QIcon::Off);
        // A pixmap for a dense screen holds more pixels than the area it covers: 32 by 32 at a
        // ratio of 2 occupies 16 by 16. Centring must use the latter.
        QRect pixmapRect(QPoint(), pixmap.size() / pixmap.devicePixelRatio());
        pixmapRect.moveCenter(checkRect.center());
        painter->save();
        painter->setPen(item->palette.text().color());
        painter->drawPixmap(pixmapRect.topLeft(), pixmap);
        painter->restore();
    }

    // The label column ends where the shortcut column begins. With W 200, tabWidth 40, textLeft 41
    // and pm 8 the width is 118, so labels cover x 41 to 158 and the shortcut's rectangle starts
    // at 158.
    const QRect textRect(textLeft, int(top + scaled(4)), W - item->tabWidth - textLeft + pm - 9,
                         int(H - 2 * scaled(4)));
    const QRect visualTextRect = visualRect(item->direction, rect, textRect);
    QString text = item->text;
    if (!text.isEmpty()) {
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip |
                          mnemonicFlags(proxy(), option, widget);
        // The text holds label and shortcut separated by a tab, as in Copy, tab, Ctrl+C. The
        // shortcut is drawn first, before the bold font of a default item is set, and is then cut
        // off so that the label is drawn alone.
        const int tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            const QRect shortcutRect = visualRect(
                item->direction, rect, QRect(textRect.topRight(), QPoint(rect.right(), textRect.bottom())));
            painter->save();
            painter->setPen(enabled || item->greyDisabledText ? kGreyText
                                                              : item->palette.buttonText().color());
            painter->drawText(shortcutRect, flags, text.mid(tab + 1));
            painter->restore();
            text = text.left(tab);
        }
        QFont font = item->font;
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setBold(true);
        painter->save();
        // Order matters: greyed disabled text wins over the item's own skin colour, and that wins
        // over the palette.
        if (!enabled && item->greyDisabledText)
            painter->setPen(kGreyText);
        else if (ownSkin)
            painter->setPen(skin->fontColor());
        else
            painter->setPen(item->palette.buttonText().color());
        painter->setFont(font);
        painter->drawText(visualTextRect, flags, text);
        painter->restore();
    }

    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The arrow is a square of (H - 4) / 2 pixels that ends 8 pixels before the right edge: 10
        // pixels from x 182 in an item 200 wide and 24 high at the origin. For right-to-left both
        // its place and its direction are mirrored.
        const int dim = (H - 4) / 2;
        QStyleOptionMenuItem arrow = *item;
        arrow.rect =
            visualRect(item->direction, rect, QRect(rect.x() + W - 8 - dim, top + H / 2 - dim / 2, dim, dim));
        arrow.state = enabled ? State_Enabled : State_None;
        proxy()->drawPrimitive(item->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft
                                                                  : PE_IndicatorArrowRight,
                               &arrow, painter, widget);
    }
}

namespace {

// On ranks above hover, so a checked box under the pointer keeps its on look. That look sits under
// the Selected mode, where the resource loader puts its -selected images; the callers leave the
// icon state at Off.
template <typename Option> QIcon::Mode indicatorMode(const Option *option)
{
    if (!(option->state & QStyle::State_Enabled))
        return QIcon::Disabled;
    if (option->state & QStyle::State_On)
        return QIcon::Selected;
    if (option->state & QStyle::State_MouseOver)
        return QIcon::Active;
    return QIcon::Normal;
}

} // namespace

void KSkinStyle::drawControl_KCheckBox(const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    const auto *box = static_cast<const KStyleOptionCheckBox *>(option);
    if (!box)
        return;
    KStyleOptionCheckBox copy = *box;
    // The indicator gets a square as high as the widget, at the left of the option's rectangle.
    const int side = widget ? widget->height() : box->rect.height();
    copy.rect.setSize(QSize(side, side));
    if (box->indicatorIcon.isNull())
        proxy()->drawPrimitive(PE_IndicatorCheckBox, box, painter, widget);
    else
        box->indicatorIcon.paint(painter, copy.rect, Qt::AlignLeft | Qt::AlignVCenter, indicatorMode(box),
                                 QIcon::Off);
    // The copy is reused for the label. Its rectangle is worked out from the untouched option,
    // since the copy has been shrunk to the indicator's square by now.
    copy.rect = subElementRect(SE_CheckBoxContents, box, widget);
    proxy()->drawControl(CE_CheckBoxLabel, &copy, painter, widget);
}

void KSkinStyle::drawControl_KRadioButton(const QStyleOption *option, QPainter *painter,
                                          const QWidget *widget) const
{
    const auto *radio = static_cast<const KStyleOptionRadioButton *>(option);
    if (!radio)
        return;
    KStyleOptionRadioButton copy = *radio;
    const int side = widget ? widget->height() : radio->rect.height();
    copy.rect.setSize(QSize(side, side));
    if (radio->indicatorIcon.isNull())
        proxy()->drawPrimitive(PE_IndicatorRadioButton, radio, painter, widget);
    else
        radio->indicatorIcon.paint(painter, copy.rect, Qt::AlignLeft | Qt::AlignVCenter, indicatorMode(radio),
                                   QIcon::Off);
    copy.rect = subElementRect(SE_RadioButtonContents, radio, widget).adjusted(scaledInt(1), 0, 0, 0);
    proxy()->drawControl(CE_RadioButtonLabel, &copy, painter, widget);
}

void KSkinStyle::drawControl_KPushButton(const QStyleOption *option, QPainter *painter,
                                         const QWidget *widget) const
{
    const auto *button = static_cast<const KStyleOptionPushButton *>(option);
    if (!button || !button->skinOption)
        return; // every colour comes from the skin option
    const KSkinOptionPushButton *skin = button->skinOption;
    // Margins move only the icon and text; background and border below use the full rectangle.
    const QRect r = button->rect.adjusted(button->marginLeft, button->marginTop, -button->marginRight,
                                          -button->marginBottom);
    const bool enabled = button->state & State_Enabled;
    const bool pressed = button->state & (State_Sunken | State_On);
    painter->save();
    painter->setFont(button->font);
    int textFlags = Qt::AlignVCenter | mnemonicFlags(proxy(), option, widget);
    QRect iconRect = r;
    QRect textRect = r;
    if (button->displayMode == 0) {
        const QIcon::Mode mode = !enabled                           ? QIcon::Disabled
                                 : (button->state & State_HasFocus) ? QIcon::Active
                                                                    : QIcon::Normal;
        const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
        // This pixmap only serves to measure the icon; the painting is done by QIcon further down.
        const QPixmap pixmap =
            button->icon.isNull() ? QPixmap() : button->icon.pixmap(button->iconSize, mode, state);
        const QSize pixmapSize = pixmap.isNull() ? QSize(0, 0) : pixmap.size() / pixmap.devicePixelRatio();
        int total = pixmapSize.width();
        if (!button->text.isEmpty())
            total += button->fontMetrics.boundingRect(button->rect, textFlags, button->text).width() +
                     button->spacing;
        // Icon, spacing and text are centred as one group. With a 16-pixel icon, a spacing of 4
        // and a 40-pixel text in a width of 100 from x 0, total is 60, the icon starts at 20 and
        // the text at 40.
        iconRect =
            visualRect(button->direction, r,
                       QRect(r.x() + (r.width() - total) / 2, r.y() + (r.height() - pixmapSize.height()) / 2,
                             pixmapSize.width(), pixmapSize.height()));
        if (button->direction == Qt::RightToLeft)
            textRect.setRight(iconRect.left() - button->spacing);
        else
            textRect.setLeft(iconRect.left() + iconRect.width() + button->spacing);
        // textRect is already fixed here, so the press shifts the icon and leaves the text in
        // place.
        if (pressed)
            iconRect.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                               proxy()->pixelMetric(PM_ButtonShiftVertical, option, widget));
        // With just one of the two present, it gets the whole content area instead of its place in
        // the group; this also undoes the shift for a lone icon.
        if (button->text.isNull())
            iconRect = r;
        if (button->icon.isNull())
            textRect = r;
        textFlags |= Qt::AlignLeft;
    } else {
        textFlags |= Qt::AlignHCenter;
    }
    if (button->icon.isNull() && !button->text.isNull())
        textFlags |= Qt::AlignHCenter;

    // Later states win: disabled over pressed over hovered.
    QColor background = skin->bg(), border = skin->bd(), textColor = skin->tx();
    QIcon::Mode iconMode = QIcon::Normal;
    if (button->state & State_MouseOver) {
        background = skin->bghover();
        border = skin->bdhover();
        textColor = skin->txhover();
        iconMode = QIcon::Active;
    }
    if (pressed) {
        background = skin->bgclicked();
        border = skin->bdclicked();
        textColor = skin->txclicked();
        iconMode = QIcon::Selected;
    }
    if (!enabled) {
        background = skin->bgdisabled();
        border = skin->bddisabled();
        textColor = skin->txdisabled();
        iconMode = QIcon::Disabled;
    }

    // The radii come from properties of the widget; a missing widget or property gives 0 and so
    // square corners.
    const double xRadius = widget ? widget->property("xRadius").toDouble() : 0;
    const double yRadius = widget ? widget->property("yRadius").toDouble() : 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(background);
    painter->setPen(Qt::transparent);
    painter->drawRoundedRect(button->rect, xRadius, yRadius, Qt::AbsoluteSize);
    painter->restore();

    if (button->borderWidth != 0) {
        painter->save();
        QPen pen(border, button->borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::transparent);
        // A pen is centred on its path. Drawing half a width further in keeps the border within
        // the button: a 2-pixel pen on a path inset by 1 covers pixels 0 and 1.
        const double half = button->borderWidth / 2.0;
        const QRectF b = QRectF(button->rect).adjusted(half, half, -half, -half);
        if (xRadius > 0 || yRadius > 0) {
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->drawRoundedRect(b, xRadius, yRadius, Qt::AbsoluteSize);
        } else {
            painter->drawRect(b);
        }
        painter->restore();
    }

    if (!button->icon.isNull() && (button->displayMode == 0 || button->displayMode == 2)) {
        // An icon without an image for the hovered or pressed mode is painted in its normal one.
        // Disabled is left out of this, because QIcon can derive a greyed image by itself.
        if (iconMode != QIcon::Disabled && button->icon.availableSizes(iconMode, QIcon::Off).isEmpty())
            iconMode = QIcon::Normal;
        button->icon.paint(painter, iconRect, Qt::AlignCenter, iconMode, QIcon::Off);
    }

    if (!button->text.isNull() && (button->displayMode == 0 || button->displayMode == 1)) {
        QBrush fill(Qt::NoBrush);
        if (skin->txgradEnabled()) {
            QLinearGradient gradient = skin->txgrad();
            // The end points are replaced so that the stops run downwards over the height of
            // textRect, whatever points the skin's gradient had. The gradient takes the place of
            // the state's text colour.
            gradient.setStart(0, 0);
            gradient.setFinalStop(0, textRect.height());
            painter->setPen(QPen(QBrush(gradient), 20, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            fill = QBrush(gradient);
        } else {
            painter->setPen(textColor);
        }
        if (skin->txoutlineEnable()) {
            const QFontMetrics metrics(button->font);
            const int x =
                qAbs(textRect.x() + (textRect.width() - metrics.horizontalAdvance(button->text)) / 2);
            // addText() places text by the left end of its baseline, so the ascent is added to the
            // centred top: in a height of 30, with a font height of 16 and an ascent of 12, y is 7
            // + 12 = 19.
            const int y = qAbs((textRect.height() - metrics.height()) / 2 + metrics.ascent());
            QPainterPath path;
            path.addText(x, y, onePixelLarger(button->font), button->text);
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->strokePath(path, QPen(Qt::black, 1));
            painter->fillPath(path, fill);
        } else {
            painter->drawText(textRect, textFlags, button->text);
        }
    }
    painter->restore();
}

void KSkinStyle::drawComplexControl_KComboBox(const QStyleOptionComplex *option, QPainter *painter,
                                              const QWidget *widget) const
{
    const auto *combo = static_cast<const KStyleOptionComboBox *>(option);
    if (!combo || !widget || !widget->inherits("skin::KComboBox"))
        return;
    const QRect &rect = combo->rect;
    QRect textRect = rect;
    textRect.setRight(int(rect.right() - scaled(18)));
    const bool on = combo->state & State_On;
    const bool hover = combo->state & State_MouseOver;
    QColor border;
    painter->save();
    // The buttonLook property selects a filled look whose colours follow the state, on before
    // hovered, with the arrow in the bottom right corner. Otherwise no background is painted, the
    // border is one fixed grey and the arrow is centred vertically.
    if (widget->property("buttonLook").toBool()) {
        painter->fillRect(rect, on      ? QColor(0xd6, 0xe8, 0xfb)
                                : hover ? QColor(0xeb, 0xf1, 0xfb)
                                        : QColor(Qt::white));
        border = on      ? QColor(0x5c, 0x8c, 0xe4)
                 : hover ? QColor(0xc3, 0xd8, 0xff)
                         : QColor(0xaa, 0xaa, 0xaa);
        QRect arrow = rect;
        arrow.setTop(int(rect.bottom() - scaled(18)));
        arrow.setLeft(int(rect.right() - scaled(18)));
        arrow.adjust(0, 0, int(-scaled(1)), int(-scaled(1)));
        combo->arrowIcon.paint(painter, arrow, Qt::AlignRight | Qt::AlignBottom, QIcon::Normal, QIcon::Off);
    } else {
        QRect arrow = rect;
        arrow.setLeft(textRect.right());
        arrow.adjust(int(-scaled(4)), 0, int(-scaled(4)), 0);
        combo->arrowIcon.paint(painter, arrow, Qt::AlignLeft | Qt::AlignVCenter, QIcon::Normal, QIcon::Off);
        border = QColor(0xcc, 0xcc, 0xcc);
    }
    painter->setFont(combo->font);
    painter->setPen(combo->palette.windowText().color());
    painter->drawText(textRect.adjusted(scaledInt(12), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      combo->currentText);
    if (combo->borderWidth != 0) {
        painter->setPen(QPen(border, combo->borderWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -combo->borderWidth, -combo->borderWidth));
    }
    painter->restore();
}

void KSkinStyle::drawComplexControl_KToolButton(const QStyleOptionComplex *option, QPainter *painter,
                                                const QWidget *widget) const
{
    const auto *tool = static_cast<const KStyleOptionToolButton *>(option);
    if (!tool)
        return;
    const bool enabled = tool->state & State_Enabled;
    painter->save();
    painter->fillRect(tool->rect.adjusted(0, 0, -1, -1), Qt::transparent);
    const int mw = proxy()->subControlRect(CC_ToolButton, tool, SC_ToolButtonMenu, widget).width();
    const bool hasArrow = tool->arrowType != Qt::NoArrow;
    if (hasArrow) {
        QRect area = tool->rect;
        area.setLeft(tool->rect.right() - mw);
        // Centres a 4 by 2 arrow in the menu area: a 60 by 24 button at the origin with mw 16
        // gives an area from x 43, 17 wide, and the arrow at (49, 11).
        const QRect arrow(QPoint((area.width() - 4) / 2 + area.x(), area.y() + (area.height() - 2) / 2),
                          QSize(4, 2));
        const QColor color = enabled ? QColor(0x27, 0x88, 0xea) : QColor(0xbf, 0xc0, 0xc5);
        _drawDownArraw(painter, arrow, QPen(color), QBrush(color));
    }
    QRect contents = tool->rect;
    if (hasArrow)
        contents.setRight(contents.right() - mw);
    // Text is drawn for the text-only style alone; the other styles show the icon without it, or
    // no contents if the icon is null.
    if (tool->toolButtonStyle == Qt::ToolButtonTextOnly) {
        painter->setPen(tool->palette.buttonText().color());
        painter->drawText(contents, Qt::AlignCenter | Qt::TextWordWrap, tool->text);
    } else if (!tool->icon.isNull()) {
        const int dx = (contents.width() - tool->iconSize.width()) / 2;
        const int dy = (contents.height() - tool->iconSize.height()) / 2;
        tool->icon.paint(painter, contents.adjusted(dx, dy, -dx, -dy), Qt::AlignCenter,
                         enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
    }
    painter->restore();
}

void KSkinStyle::_drawDownArraw(QPainter *painter, const QRect &r, const QPen &pen, const QBrush &brush) const
{
    painter->save();
    // With one colour for pen and brush the triangle is set point by point, each row one pixel
    // shorter at both ends. Both loops include their upper bound, so a 4 by 2 rectangle gives rows
    // of 5, 3 and 1 points. Differing pen and brush need a real polygon, with outline and fill.
    if (brush.style() == Qt::SolidPattern && brush.color() == pen.color()) {
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        for (int row = 0; row <= r.height(); ++row) {
            for (int column = row; column <= r.width() - row; ++column)
                painter->drawPoint(r.x() + column, r.y() + row);
        }
    } else {
        painter->setPen(pen);
        painter->setBrush(brush);
        const QPolygon triangle({QPoint(r.x(), r.y()), QPoint(r.x() + r.width(), r.y()),
                                 QPoint(r.x() + r.width() / 2, r.y() + r.height())});
        painter->drawPolygon(triangle, Qt::OddEvenFill);
    }
    painter->restore();
}

} // namespace skin
