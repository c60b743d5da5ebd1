#pragma once

#include <skin/kskinglobal.h>

#include <QColor>
#include <QLinearGradient>
#include <QMetaType>
#include <QObject>

namespace skin {

// The option objects hold what a theme file sets: plain QObjects whose values
// are Qt properties, read and written by name. A theme name that a class does
// not declare becomes a dynamic property of the object.
//
// The library makes none of them: the program that installs the style builds
// its option root (a subclass that owns the five objects and knows their
// defaults) and hands it to the style.
class KSKIN_EXPORT KSkinOption : public QObject
{
    Q_OBJECT

public:
    explicit KSkinOption(QObject *parent = nullptr) : QObject(parent) {}
};

// One colour set of a push button: background, text and border for the
// normal, hovered, pressed (or on) and disabled states; the text may be drawn
// with a gradient or as an outline.
class KSKIN_EXPORT KSkinOptionPushButton : public KSkinOption
{
    Q_OBJECT
    Q_PROPERTY(QColor bg READ bg WRITE setBg)
    Q_PROPERTY(QColor bghover READ bghover WRITE setBghover)
    Q_PROPERTY(QColor bgclicked READ bgclicked WRITE setBgclicked)
    Q_PROPERTY(QColor bgdisabled READ bgdisabled WRITE setBgdisabled)
    Q_PROPERTY(QColor tx READ tx WRITE setTx)
    Q_PROPERTY(QColor txhover READ txhover WRITE setTxhover)
    Q_PROPERTY(QColor txclicked READ txclicked WRITE setTxclicked)
    Q_PROPERTY(QColor txdisabled READ txdisabled WRITE setTxdisabled)
    Q_PROPERTY(QColor bd READ bd WRITE setBd)
    Q_PROPERTY(QColor bdhover READ bdhover WRITE setBdhover)
    Q_PROPERTY(QColor bdclicked READ bdclicked WRITE setBdclicked)
    Q_PROPERTY(QColor bddisabled READ bddisabled WRITE setBddisabled)
    Q_PROPERTY(QLinearGradient txgrad READ txgrad WRITE setTxgrad)
    Q_PROPERTY(bool txgradEnabled READ txgradEnabled WRITE setTxgradEnabled)
    Q_PROPERTY(bool txoutlineEnable READ txoutlineEnable WRITE setTxoutlineEnable)

public:
    explicit KSkinOptionPushButton(QObject *parent = nullptr) : KSkinOption(parent) {}
    QColor bg() const { return m_bg; }
    void setBg(const QColor &value) { m_bg = value; }
    QColor bghover() const { return m_bghover; }
    void setBghover(const QColor &value) { m_bghover = value; }
    QColor bgclicked() const { return m_bgclicked; }
    void setBgclicked(const QColor &value) { m_bgclicked = value; }
    QColor bgdisabled() const { return m_bgdisabled; }
    void setBgdisabled(const QColor &value) { m_bgdisabled = value; }
    QColor tx() const { return m_tx; }
    void setTx(const QColor &value) { m_tx = value; }
    QColor txhover() const { return m_txhover; }
    void setTxhover(const QColor &value) { m_txhover = value; }
    QColor txclicked() const { return m_txclicked; }
    void setTxclicked(const QColor &value) { m_txclicked = value; }
    QColor txdisabled() const { return m_txdisabled; }
    void setTxdisabled(const QColor &value) { m_txdisabled = value; }
    QColor bd() const { return m_bd; }
    void setBd(const QColor &value) { m_bd = value; }
    QColor bdhover() const { return m_bdhover; }
    void setBdhover(const QColor &value) { m_bdhover = value; }
    QColor bdclicked() const { return m_bdclicked; }
    void setBdclicked(const QColor &value) { m_bdclicked = value; }
    QColor bddisabled() const { return m_bddisabled; }
    void setBddisabled(const QColor &value) { m_bddisabled = value; }
    QLinearGradient txgrad() const { return m_txgrad; }
    void setTxgrad(const QLinearGradient &value) { m_txgrad = value; }
    bool txgradEnabled() const { return m_txgradEnabled; }
    void setTxgradEnabled(bool value) { m_txgradEnabled = value; }
    bool txoutlineEnable() const { return m_txoutlineEnable; }
    void setTxoutlineEnable(bool value) { m_txoutlineEnable = value; }

private:
    QColor m_bg;
    QColor m_bghover;
    QColor m_bgclicked;
    QColor m_bgdisabled;
    QColor m_tx;
    QColor m_txhover;
    QColor m_txclicked;
    QColor m_txdisabled;
    QColor m_bd;
    QColor m_bdhover;
    QColor m_bdclicked;
    QColor m_bddisabled;
    QLinearGradient m_txgrad;
    bool m_txgradEnabled = false;
    bool m_txoutlineEnable = false;
};

// The light-text colour set of push buttons.
class KSKIN_EXPORT KSkinOptionPushButtonTextLight : public KSkinOptionPushButton
{
    Q_OBJECT

public:
    explicit KSkinOptionPushButtonTextLight(QObject *parent = nullptr) : KSkinOptionPushButton(parent) {}
};

// The strong-text colour set of push buttons.
class KSKIN_EXPORT KSkinOptionPushButtonTextStrong : public KSkinOptionPushButton
{
    Q_OBJECT

public:
    explicit KSkinOptionPushButtonTextStrong(QObject *parent = nullptr) : KSkinOptionPushButton(parent) {}
};

// Slider colours: the groove before and after the handle, the handle's border
// and fill by state.
class KSKIN_EXPORT KSkinOptionPeSlider : public KSkinOption
{
    Q_OBJECT
    Q_PROPERTY(QColor leftBg READ leftBg WRITE setLeftBg)
    Q_PROPERTY(QColor leftBgDisabled READ leftBgDisabled WRITE setLeftBgDisabled)
    Q_PROPERTY(QColor rightBg READ rightBg WRITE setRightBg)
    Q_PROPERTY(QColor rightBgDisabled READ rightBgDisabled WRITE setRightBgDisabled)
    Q_PROPERTY(QColor sliderbd READ sliderbd WRITE setSliderbd)
    Q_PROPERTY(QColor sliderbdDisabled READ sliderbdDisabled WRITE setSliderbdDisabled)
    Q_PROPERTY(QColor sliderbdhover READ sliderbdhover WRITE setSliderbdhover)
    Q_PROPERTY(QColor sliderbddown READ sliderbddown WRITE setSliderbddown)
    Q_PROPERTY(QColor sliderbg READ sliderbg WRITE setSliderbg)
    Q_PROPERTY(QColor sliderbgDisabled READ sliderbgDisabled WRITE setSliderbgDisabled)
    Q_PROPERTY(QColor sliderbghover READ sliderbghover WRITE setSliderbghover)
    Q_PROPERTY(QColor sliderbgdown READ sliderbgdown WRITE setSliderbgdown)

public:
    explicit KSkinOptionPeSlider(QObject *parent = nullptr) : KSkinOption(parent) {}
    QColor leftBg() const { return m_leftBg; }
    void setLeftBg(const QColor &value) { m_leftBg = value; }
    QColor leftBgDisabled() const { return m_leftBgDisabled; }
    void setLeftBgDisabled(const QColor &value) { m_leftBgDisabled = value; }
    QColor rightBg() const { return m_rightBg; }
    void setRightBg(const QColor &value) { m_rightBg = value; }
    QColor rightBgDisabled() const { return m_rightBgDisabled; }
    void setRightBgDisabled(const QColor &value) { m_rightBgDisabled = value; }
    QColor sliderbd() const { return m_sliderbd; }
    void setSliderbd(const QColor &value) { m_sliderbd = value; }
    QColor sliderbdDisabled() const { return m_sliderbdDisabled; }
    void setSliderbdDisabled(const QColor &value) { m_sliderbdDisabled = value; }
    QColor sliderbdhover() const { return m_sliderbdhover; }
    void setSliderbdhover(const QColor &value) { m_sliderbdhover = value; }
    QColor sliderbddown() const { return m_sliderbddown; }
    void setSliderbddown(const QColor &value) { m_sliderbddown = value; }
    QColor sliderbg() const { return m_sliderbg; }
    void setSliderbg(const QColor &value) { m_sliderbg = value; }
    QColor sliderbgDisabled() const { return m_sliderbgDisabled; }
    void setSliderbgDisabled(const QColor &value) { m_sliderbgDisabled = value; }
    QColor sliderbghover() const { return m_sliderbghover; }
    void setSliderbghover(const QColor &value) { m_sliderbghover = value; }
    QColor sliderbgdown() const { return m_sliderbgdown; }
    void setSliderbgdown(const QColor &value) { m_sliderbgdown = value; }

private:
    QColor m_leftBg;
    QColor m_leftBgDisabled;
    QColor m_rightBg;
    QColor m_rightBgDisabled;
    QColor m_sliderbd;
    QColor m_sliderbdDisabled;
    QColor m_sliderbdhover;
    QColor m_sliderbddown;
    QColor m_sliderbg;
    QColor m_sliderbgDisabled;
    QColor m_sliderbghover;
    QColor m_sliderbgdown;
};

// Menu colours. `shortcut` is read from theme files; no painter uses it.
class KSKIN_EXPORT KSkinOptionMenuItem : public KSkinOption
{
    Q_OBJECT
    Q_PROPERTY(QColor separator READ separator WRITE setSeparator)
    Q_PROPERTY(QColor hover READ hover WRITE setHover)
    Q_PROPERTY(QColor bg READ bg WRITE setBg)
    Q_PROPERTY(QColor separatorBg READ separatorBg WRITE setSeparatorBg)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)
    Q_PROPERTY(QColor shortcut READ shortcut WRITE setShortcut)
    Q_PROPERTY(QColor frame READ frame WRITE setFrame)

public:
    explicit KSkinOptionMenuItem(QObject *parent = nullptr) : KSkinOption(parent) {}
    QColor separator() const { return m_separator; }
    void setSeparator(const QColor &value) { m_separator = value; }
    QColor hover() const { return m_hover; }
    void setHover(const QColor &value) { m_hover = value; }
    QColor bg() const { return m_bg; }
    void setBg(const QColor &value) { m_bg = value; }
    QColor separatorBg() const { return m_separatorBg; }
    void setSeparatorBg(const QColor &value) { m_separatorBg = value; }
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor &value) { m_fontColor = value; }
    QColor shortcut() const { return m_shortcut; }
    void setShortcut(const QColor &value) { m_shortcut = value; }
    QColor frame() const { return m_frame; }
    void setFrame(const QColor &value) { m_frame = value; }

private:
    QColor m_separator;
    QColor m_hover;
    QColor m_bg;
    QColor m_separatorBg;
    QColor m_fontColor;
    QColor m_shortcut;
    QColor m_frame;
};

// The option tree's root: five read-only properties, each an option object,
// named as the theme file's `class` attributes name them.
class KSKIN_EXPORT KSkinOptionRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(skin::KSkinOption *PushButton READ pushButton)
    Q_PROPERTY(skin::KSkinOption *PushButtonTextLight READ pushButtonTextLight)
    Q_PROPERTY(skin::KSkinOption *PushButtonTextStrong READ pushButtonTextStrong)
    Q_PROPERTY(skin::KSkinOption *PeSlider READ peSlider)
    Q_PROPERTY(skin::KSkinOption *MenuItem READ menuItem)

public:
    KSkinOptionPushButton *pushButton() const { return m_pushButton; }
    KSkinOptionPushButtonTextLight *pushButtonTextLight() const { return m_pushButtonTextLight; }
    KSkinOptionPushButtonTextStrong *pushButtonTextStrong() const { return m_pushButtonTextStrong; }
    KSkinOptionPeSlider *peSlider() const { return m_peSlider; }
    KSkinOptionMenuItem *menuItem() const { return m_menuItem; }

    // Called by the style before it reads a theme: the built-in values of
    // every option come back.
    virtual void resetOptions() = 0;

protected:
    explicit KSkinOptionRoot(QObject *parent = nullptr) : QObject(parent) {}

    // Made by the subclass, as children of the root.
    KSkinOptionPushButton *m_pushButton = nullptr;
    KSkinOptionPushButtonTextLight *m_pushButtonTextLight = nullptr;
    KSkinOptionPushButtonTextStrong *m_pushButtonTextStrong = nullptr;
    KSkinOptionPeSlider *m_peSlider = nullptr;
    KSkinOptionMenuItem *m_menuItem = nullptr;
};

// Registers "skin::KSkinOption*" and "QLinearGradient" as meta types, once.
KSKIN_EXPORT void registerSkinMetaTypes();

} // namespace skin

Q_DECLARE_METATYPE(QLinearGradient)
