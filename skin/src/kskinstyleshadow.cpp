// The drop shadow of frameless windows: four strips painted line by line,
// each line's colour blending into the corner colours, and four corner
// squares filled with radial gradients.
#include <skin/kskinstyle.h>
#include <skin/kstyleoptions.h>

#include <QPainter>

namespace skin {

namespace {

// The result is cut to a whole number: alpha 255 at opacity 0.5 gives 127. An opacity from 0 to 1
// keeps it within the alpha range.
QColor withAlphaScaled(QColor color, double opacity)
{
    color.setAlpha(int(color.alpha() * opacity));
    return color;
}

} // namespace

// Paints the shadow if asked for, then the border line, which does not depend on the shadow. The
// helpers leave their own pen set, so the save and restore here shield the caller's painter from
// them too.
void KSkinStyle::drawPrimitive_KShadowBorder(const QStyleOption *option, QPainter *painter,
                                             const QWidget *) const
{
    // The fields below exist only in the shadow border's own record.
    if (!option || option->type != KStyleOptionShadowBorder::Type)
        return;
    const auto *shadow = static_cast<const KStyleOptionShadowBorder *>(option);
    painter->save();
    if (shadow->drawShadow) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::NoBrush);
        const QRect &R = shadow->rect;
        // A negative width counts as 0, which leaves strips and corners without area, and the
        // helpers skip those.
        const int w = qMax(shadow->shadowWidth, 0);
        const int W = R.width();
        const int H = R.height();
        const double opacity = shadow->opacity;
        // Along a strip, the rectangle's size holds the coordinate where its lines end, not their
        // length: with H 200 and w 10 the left lines run from y 10 to y 189. The strips are placed
        // from 0 and the corners from R, so the two agree when R starts at 0, 0.
        _drawShadowBorder(painter, shadow->leftGradient, shadow->topLeftGradient, shadow->bottomLeftGradient,
                          opacity, QRect(1, w, w - 1, H - w - 1), 30, 0);
        _drawShadowBorder(painter, shadow->topGradient, shadow->topLeftGradient, shadow->topRightGradient,
                          opacity, QRect(w, 1, W - w - 1, w - 1), 30, 1);
        _drawShadowBorder(painter, shadow->rightGradient, shadow->bottomRightGradient,
                          shadow->topRightGradient, opacity, QRect(R.right() - (w - 1), w, w - 1, H - w - 1),
                          30, 2);
        // This strip is w thick and reaches the last row, while the other three are w - 1 thick
        // and stay a pixel inside the edge. Its corner blend is 15 instead of 30.
        _drawShadowBorder(painter, shadow->bottomGradient, shadow->bottomRightGradient,
                          shadow->bottomLeftGradient, opacity, QRect(w, H - w, W - w - 1, w), 15, 3);
        _drawShadowCorner(painter, QRect(R.left() + 1, R.top() + 1, w - 1, w - 1), shadow->topLeftGradient,
                          opacity);
        _drawShadowCorner(painter, QRect(R.right() - w, R.top() + 1, w - 1, w - 1), shadow->topRightGradient,
                          opacity);
        _drawShadowCorner(painter, QRect(R.left() + 1, R.bottom() - w, w - 1, w), shadow->bottomLeftGradient,
                          opacity);
        _drawShadowCorner(painter, QRect(R.right() - w, R.bottom() - w, w - 1, w),
                          shadow->bottomRightGradient, opacity);
    }

    // A path line lands on x + width, so one pixel is taken off: a border rectangle 100 wide from
    // 0 has its right line at 99, its last column.
    const QRect b = shadow->borderRect.adjusted(0, 0, -1, -1);
    const int k = shadow->upperBandHeight;
    const int x = b.left(), y = b.top(), bw = b.width(), bh = b.height();
    // The two open paths meet at y + k. The upper one is drawn second, so its colour wins there.
    // This border takes precedence over the plain one.
    if (shadow->drawTwoToneBorder) {
        painter->setBrush(Qt::NoBrush);
        QPainterPath lower;
        lower.moveTo(x, y + k);
        lower.lineTo(x, y + bh);
        lower.lineTo(x + bw, y + bh);
        lower.lineTo(x + bw, y + k);
        painter->setPen(shadow->lowerBorderColor);
        painter->drawPath(lower);
        QPainterPath upper;
        upper.moveTo(x, y + k);
        upper.lineTo(x, y);
        upper.lineTo(x + bw, y);
        upper.lineTo(x + bw, y + k);
        painter->setPen(shadow->borderColor);
        painter->drawPath(upper);
    } else if (shadow->drawBorder) {
        painter->setPen(shadow->borderColor);
        painter->setBrush(Qt::NoBrush);
        QPainterPath outline;
        outline.addRect(b);
        painter->drawPath(outline);
    }
    painter->restore();
}

// Draws one line per pixel of thickness, from the outer edge inwards. The side is 0 for left, 1
// for top, 2 for right and 3 for bottom; it decides the direction of the lines and which end has
// the start corner's colour.
void KSkinStyle::_drawShadowBorder(QPainter *painter, const QLinearGradient &linear,
                                   const QRadialGradient &startCorner, const QRadialGradient &endCorner,
                                   double opacity, const QRect &rect, int cornerLength, int side) const
{
    const bool vertical = side == 0 || side == 2;
    const int length = vertical ? rect.height() : rect.width();
    const int thickness = vertical ? rect.width() : rect.height();
    // The corner blend is a share of the strip's length: no length, no strip.
    if (length <= 0 || thickness <= 0)
        return;
    // A length of 120 with a corner of 30 gives 0.25 and 0.75, and the strip's own colour fills
    // the middle. A length of 20 gives 1.5, and the strip is left out.
    const double s0 = double(cornerLength) / length;
    const double s1 = double(length - cornerLength) / length;
    if (s0 < 0 || s0 > 1 || s1 < 0 || s1 > 1)
        return;
    for (int t = 0; t < thickness; ++t) {
        // Runs from 1 on the outermost line down to 1 / thickness on the innermost: with 10 lines,
        // 1, 0.9 and so on to 0.1. The corner gradients are read at the same position, so each
        // line blends into their colours for that depth.
        const double p = 1 - double(t) / thickness;
        const QColor c = withAlphaScaled(_getColorFromGradient(linear, p), opacity);
        const QColor cs = withAlphaScaled(_getColorFromGradient(startCorner, p), opacity);
        const QColor ce = withAlphaScaled(_getColorFromGradient(endCorner, p), opacity);
        QLine line;
        switch (side) {
        case 0:
            line = QLine(rect.left() + t, rect.top(), rect.left() + t, rect.height());
            break;
        case 1:
            line = QLine(rect.left(), rect.top() + t, rect.width(), rect.top() + t);
            break;
        case 2:
            line = QLine(rect.right() - t, rect.top(), rect.right() - t, rect.height());
            break;
        default:
            line = QLine(rect.left(), rect.bottom() - t, rect.width(), rect.bottom() - t);
            break;
        }
        // The ramp runs from the start corner: the top of the left strip, the
        // left of the top one, the bottom of the right one and the right of
        // the bottom one; over the line itself, as its bounding box would.
        const bool fromStart = side == 0 || side == 1;
        QLinearGradient ramp(fromStart ? line.p1() : line.p2(), fromStart ? line.p2() : line.p1());
        ramp.setColorAt(0, cs);
        ramp.setColorAt(s0, c);
        ramp.setColorAt(s1, c);
        ramp.setColorAt(1, ce);
        painter->setPen(QPen(QBrush(ramp), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawLine(line);
    }
}

void KSkinStyle::_drawShadowCorner(QPainter *painter, const QRect &rect, QRadialGradient gradient,
                                   double opacity) const
{
    // The gradient was passed by value, so scaling its stops leaves the one in the option
    // unchanged.
    QGradientStops stops = gradient.stops();
    for (QGradientStop &stop : stops)
        stop.second = withAlphaScaled(stop.second, opacity);
    gradient.setStops(stops);
    // A square without area is not filled: a rectangle turned inside out
    // would be filled over the pixels beside it.
    const QRect fill = rect.adjusted(1, 1, 0, 0);
    // The first row and column were dropped above: a 9 by 9 square fills 8 by 8, and one a single
    // pixel wide is skipped.
    if (fill.width() <= 0 || fill.height() <= 0)
        return;
    painter->setPen(Qt::NoPen);
    painter->fillRect(fill, QBrush(gradient));
}

// Takes red, green and blue from the first stop at or after the position and interpolates only the
// alpha. Positions outside the stops get the colour of the nearest end stop.
QColor KSkinStyle::_getColorFromGradient(const QGradient &gradient, double position) const
{
    const QGradientStops stops = gradient.stops();
    if (stops.isEmpty())
        return QColor();
    int i = 0;
    // Relies on the stops being in rising order, as QGradient keeps them.
    while (i < stops.size() && stops[i].first < position)
        ++i;
    if (i == 0)
        return stops.first().second;
    if (i == stops.size())
        return stops.last().second;
    // The stop before lies below the position and this one at or above it, so the difference
    // divided by is never zero.
    const QGradientStop &before = stops[i - 1];
    const QGradientStop &at = stops[i];
    QColor color = at.second;
    // Between alpha 100 at 0 and alpha 0 at 1, position 0.25 gives 100 - 100 * 0.25 = 75.
    color.setAlpha(int(before.second.alpha() + (at.second.alpha() - before.second.alpha()) *
                                                   (position - before.first) / (at.first - before.first)));
    return color;
}

} // namespace skin
