#pragma once

#include <skin/kskinglobal.h>

#include <QFont>
#include <QIcon>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QSize>
#include <QStyleOption>

namespace skin {

class KSkinOptionMenuItem;
class KSkinOptionPushButton;
class KSkinOptionPeSlider;

// The records with which skinned widgets hand their data to the style. Each
// keeps the type and version of its Qt base, except the shadow border's own.
// The style reads the extra fields only of an element that a skinned widget
// draws, so a widget that the style recognises as skinned must paint with
// these records, never with the plain Qt ones.

// `indicatorIcon` replaces the indicator; its modes carry the disabled,
// hovered and on looks.
class KSKIN_EXPORT KStyleOptionCheckBox : public QStyleOptionButton
{
public:
    QIcon indicatorIcon;
};

class KSKIN_EXPORT KStyleOptionRadioButton : public QStyleOptionButton
{
public:
    QIcon indicatorIcon;
};

class KSKIN_EXPORT KStyleOptionComboBox : public QStyleOptionComboBox
{
public:
    QIcon arrowIcon;
    QFont font;
    int borderWidth = 1; // 0: no border
};

class KSKIN_EXPORT KStyleOptionMenuFrame : public QStyleOptionFrame
{
public:
    KSkinOptionMenuItem *skinOption = nullptr;
};

class KSKIN_EXPORT KStyleOptionMenuItem : public QStyleOptionMenuItem
{
public:
    KSkinOptionMenuItem *skinOption = nullptr;
    bool greyDisabledText = false; // disabled text in #9f9f9f instead of the palette's
};

class KSKIN_EXPORT KStyleOptionPushButton : public QStyleOptionButton
{
public:
    KStyleOptionPushButton();

    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
    KSkinOptionPushButton *skinOption = nullptr; // all the colours come from here
    int displayMode = 0;                         // 0 icon and text, 1 text only, 2 icon only
    int borderWidth = 1;                         // 0: no border
    int spacing = 0;                             // between icon and text
    QFont font;
};

class KSKIN_EXPORT KStyleOptionShadowBorder : public QStyleOption
{
public:
    enum
    {
        Type = QStyleOption::SO_CustomBase + 1,
        Version = 1
    };

    KStyleOptionShadowBorder();

    int upperBandHeight = 0;
    int shadowWidth = 10;
    double opacity = 1.0;
    QRect borderRect;
    bool drawShadow = false;
    bool drawTwoToneBorder = false;
    bool drawBorder = false;
    bool spareFlag = false; // not read by the style
    // Only the stops of the four linear gradients matter: position 0 is the
    // window's edge, 1 the shadow's outer edge.
    QLinearGradient leftGradient;
    QLinearGradient topGradient;
    QLinearGradient rightGradient;
    QLinearGradient bottomGradient;
    QRadialGradient topLeftGradient;
    QRadialGradient topRightGradient;
    QRadialGradient bottomLeftGradient;
    QRadialGradient bottomRightGradient;
    QColor borderColor;
    QColor lowerBorderColor;
};

class KSKIN_EXPORT KStyleOptionToolButton : public QStyleOptionToolButton
{
};

// Sizes before DPI scaling.
class KSKIN_EXPORT KStyleOptionSlider : public QStyleOptionSlider
{
public:
    int grooveThickness = 0;
    QSize handleSize;
    KSkinOptionPeSlider *skinOption = nullptr; // null: the built-in colours
    bool showCentreMark = false;
};

} // namespace skin
