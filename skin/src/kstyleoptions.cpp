/*
 * Fills style options with their default look: a font family for the push button, gradients and
 * line colours for the shadow border. The two gradient helpers build black fades of falling alpha,
 * and ObjectBoundingMode scales their 0 to 1 coordinates to the shape being painted.
 */
#include <skin/kstyleoptions.h>

namespace skin {

namespace {

QColor blackWithAlpha(int alpha)
{
    return QColor(0, 0, 0, alpha);
}

// Alpha stays at 0x42 (66) over the first tenth, drops to 0x12 (18) at fadePosition and reaches 0
// at the end, so fadePosition must lie between 0.1 and 1.
QLinearGradient edgeGradient(QPointF start, QPointF finalStop, qreal fadePosition)
{
    QLinearGradient gradient(start, finalStop);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, blackWithAlpha(0x42));
    gradient.setColorAt(0.1, blackWithAlpha(0x42));
    gradient.setColorAt(fadePosition, blackWithAlpha(0x12));
    gradient.setColorAt(1, blackWithAlpha(0));
    return gradient;
}

// Centred on the corner of its square that touches the window, so the
// corner's shadow fades outward.
QRadialGradient cornerGradient(QPointF centre, int innerAlpha, qreal middle, int middleAlpha)
{
    // The focal point equals the centre, which keeps the rings concentric.
    QRadialGradient gradient(centre, 1, centre);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, blackWithAlpha(innerAlpha));
    gradient.setColorAt(middle, blackWithAlpha(middleAlpha));
    gradient.setColorAt(1, blackWithAlpha(0));
    return gradient;
}

} // namespace

KStyleOptionPushButton::KStyleOptionPushButton()
{
    font.setFamily(QStringLiteral("Microsoft YaHei"));
}

// qstyleoption_cast recognises the option by the Version and Type given to QStyleOption here.
KStyleOptionShadowBorder::KStyleOptionShadowBorder()
    : QStyleOption(Version, Type), leftGradient(edgeGradient({0, 1}, {0, 0}, 0.5)),
      topGradient(edgeGradient({0, 0}, {1, 0}, 0.5)), rightGradient(edgeGradient({0, 1}, {0, 0}, 0.6)),
      bottomGradient(edgeGradient({1, 0}, {0, 0}, 0.6)),
      topLeftGradient(cornerGradient({1, 1}, 0x1c, 0.6, 0x05)),
      topRightGradient(cornerGradient({0, 1}, 0x1f, 0.6, 0x05)),
      bottomLeftGradient(cornerGradient({1, 0}, 0x1f, 0.6, 0x0a)),
      bottomRightGradient(cornerGradient({0, 0}, 0x2f, 0.7, 0x0a)), borderColor(0xde, 0xde, 0xe0),
      lowerBorderColor(0x43, 0x7c, 0xc3)
{}

} // namespace skin
