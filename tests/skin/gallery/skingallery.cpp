// The skin gallery: every skinned control in two skins, each saved as a PNG
// grab so that a person can look at them.
//
//     skin_gallery <output folder>
//
// The two skins ("ocean" and "ember") are made at start in a temporary skin
// root: their theme.xml and their packs, whose images are drawn here and
// compiled with rcc.
#include <skin/ksapplication.h>
#include <skin/kskinstyle.h>
#include <skin/kskinwidgets.h>
#include <skin/kstyleoptions.h>

#include "skinpack.h"
#include "testoptionroot.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Gives null when the application style is some other class. The paint handlers below use the
// result unchecked, so these controls may be painted only while main's KSkinStyle is the
// application style.
skin::KSkinStyle *skinStyle()
{
    return qobject_cast<skin::KSkinStyle *>(QApplication::style());
}

// Builds its style option by hand instead of using the button's own painting, because a grab has
// no mouse to press the button and because the colour record has to be chosen per sample.
class GalleryPushButton : public skin::KPushButton
{
public:
    GalleryPushButton(const QString &text, int colourSet, QStyle::State extra, double radius)
        : colourSet(colourSet), extra(extra)
    {
        setText(text);
        // The icon is fetched once, in the constructor, from the skin applied at that moment. That
        // is why main switches the skin before it makes the controls.
        setIcon(qobject_cast<skin::KSApplication *>(qApp)->loadIcon(QStringLiteral("gallery-star")));
        setIconSize(QSize(16, 16));
        // The radius is not written to the option in paintEvent; these properties are the only way
        // it leaves the constructor.
        setProperty("xRadius", radius);
        setProperty("yRadius", radius);
        setFixedSize(120, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        skin::KStyleOptionPushButton option;
        initStyleOption(&option);
        // Added after initStyleOption, so the real flags of the widget stay and the extra one
        // joins them: the "Pressed" sample is its usual state plus State_Sunken.
        option.state |= extra;
        option.font = font();
        option.spacing = 6;
        option.icon = icon();
        skin::KSkinOptionRoot *root = skinStyle()->options();
        // 0 takes the plain push button record, 1 the light one, and any other number the strong
        // one. The cast to the base record gives the branches of the conditional one common
        // pointer type.
        option.skinOption = colourSet == 0 ? root->pushButton()
                            : colourSet == 1
                                ? static_cast<skin::KSkinOptionPushButton *>(root->pushButtonTextLight())
                                : root->pushButtonTextStrong();
        QPainter painter(this);
        style()->drawControl(skin::CE_KPushButton, &option, &painter, this);
    }

private:
    int colourSet;
    QStyle::State extra;
};

// A check box or radio button through the custom elements.
class GalleryIndicator : public QWidget
{
public:
    // `radio` chooses both the icon name and the control element; `on` chooses the state flag.
    // Nothing can be clicked, so the look is fixed from here on.
    GalleryIndicator(bool radio, const QString &text, bool on) : radio(radio), text(text), on(on)
    {
        setFixedSize(120, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The same option class serves both kinds; the element passed to drawControl tells them
        // apart.
        skin::KStyleOptionCheckBox option;
        option.initFrom(this);
        option.text = text;
        // Exactly one of the two flags is set, so the style never sees an indicator that is
        // neither on nor off.
        option.state |= on ? QStyle::State_On : QStyle::State_Off;
        // These names have to match the images that makeSkin puts in the pack: "radio" is stored
        // as radio.png, with radio-selected.png beside it for the selected look.
        option.indicatorIcon = qobject_cast<skin::KSApplication *>(qApp)->loadIcon(
            radio ? QStringLiteral("radio") : QStringLiteral("checkbox"));
        style()->drawControl(radio ? skin::CE_KRadioButton : skin::CE_KCheckBox, &option, &painter, this);
    }

private:
    bool radio;
    QString text;
    bool on;
};

// Shows a tool button with a separate menu section although it has no menu: the arrow, the popup
// feature and the menu sub-control are put into the option by hand.
class GalleryToolButton : public skin::KToolButton
{
public:
    GalleryToolButton()
    {
        setIcon(qobject_cast<skin::KSApplication *>(qApp)->loadIcon(QStringLiteral("gallery-star")));
        setIconSize(QSize(16, 16));
        // Of the 44 pixels of width set below, 12 are asked for as the menu section.
        setProperty("menuButtonWidth", 12);
        setFixedSize(44, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        skin::KStyleOptionToolButton option;
        initStyleOption(&option);
        option.arrowType = Qt::DownArrow;
        // The feature and the sub-control are both added to what initStyleOption set, so the
        // button part is still drawn beside the menu part.
        option.features |= QStyleOptionToolButton::MenuButtonPopup;
        option.subControls |= QStyle::SC_ToolButtonMenu;
        QPainter painter(this);
        style()->drawComplexControl(skin::CC_KToolButton, &option, &painter, this);
    }
};

// One class for both combo box samples: `buttonLook` is handed over as a property, and `extra`
// forces a state such as hovering that a grab cannot produce.
class GalleryComboBox : public skin::KComboBox
{
public:
    GalleryComboBox(bool buttonLook, QStyle::State extra) : extra(extra)
    {
        setProperty("buttonLook", buttonLook);
        // The first item added to an empty combo box becomes the current one, so this text shows
        // without a selection call. It reads "Ocean" in the grabs of both skins.
        addItem(QStringLiteral("Ocean"));
        setFixedSize(120, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        skin::KStyleOptionComboBox option;
        initStyleOption(&option);
        option.state |= extra;
        option.font = font();
        // Loaded at every paint, unlike the icons of the buttons, so it follows the skin that is
        // current at that time.
        option.arrowIcon = qobject_cast<skin::KSApplication *>(qApp)->loadIcon(QStringLiteral("combo-arrow"));
        QPainter painter(this);
        style()->drawComplexControl(skin::CC_KComboBox, &option, &painter, this);
    }

private:
    QStyle::State extra;
};

// The line edit as it looks hovered or focused: the panel is drawn again
// over the edit with that state, since a grab has neither mouse nor focus.
class GalleryLineEdit : public skin::KLineEdit
{
public:
    explicit GalleryLineEdit(QStyle::State state) : state(state)
    {
        setText(QStringLiteral("Text"));
        setFixedSize(120, 26);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The normal edit has to be painted first, since the panel drawn below goes on top of it
        // in the same paint event.
        skin::KLineEdit::paintEvent(event);
        QStyleOptionFrame option;
        option.initFrom(this);
        // Assigned rather than added: whatever initFrom found is dropped, so the hover sample
        // carries State_Enabled and State_MouseOver and nothing else, even if the edit happens to
        // have the focus.
        option.state = QStyle::State_Enabled | state;
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    }

private:
    QStyle::State state;
};

// Two samples come from this class: one leaves the option's skin record as the option was
// constructed, the other gives it the skin's slider record and a centre mark.
class GallerySlider : public skin::KSlider
{
public:
    explicit GallerySlider(bool skinned) : skinned(skinned)
    {
        setOrientation(Qt::Horizontal);
        setRange(0, 100);
        // At 40 of 100 the handle stands off the middle, so the two sides of the groove differ in
        // length and the centre mark is not hidden under the handle.
        setValue(40);
        setFixedSize(160, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        skin::KStyleOptionSlider option;
        initStyleOption(&option);
        option.grooveThickness = 4;
        option.handleSize = QSize(14, 14);
        option.showCentreMark = skinned;
        // Without this the record stays at its default, which is the point of the unskinned
        // sample.
        if (skinned)
            option.skinOption = skinStyle()->options()->peSlider();
        QPainter painter(this);
        style()->drawComplexControl(skin::CC_KSlider, &option, &painter, this);
    }

private:
    bool skinned;
};

// Paints its items with the skin's menu records; the panel is its whole area.
class GalleryMenu : public skin::KMenu
{
public:
    // Covers the kinds of menu entry: with a shortcut, checked, separator, disabled and submenu.
    // The tab in a text divides the label from the shortcut column.
    GalleryMenu()
    {
        addAction(QStringLiteral("Copy\tCtrl+C"));
        QAction *checked = addAction(QStringLiteral("Word wrap"));
        checked->setCheckable(true);
        checked->setChecked(true);
        addSeparator();
        addAction(QStringLiteral("Paste\tCtrl+V"))->setEnabled(false);
        addMenu(QStringLiteral("More"));
    }

    // The entry to paint as selected, compared by address only; null highlights none. The menu
    // owns its actions, so this pointer is not to be deleted.
    QAction *highlighted = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        skin::KStyleOptionMenuItem panel;
        // The order of painting matters: the panel covers the whole area, the items go over it,
        // and the frame comes last so that no item background hides it.
        panel.initFrom(this);
        panel.rect = rect();
        style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);
        for (QAction *action : actions()) {
            skin::KStyleOptionMenuItem item;
            initStyleOption(&item, action);
            // The menu's own layout decides where an item goes, so the size main fixes for the
            // menu has to be in place before painting.
            item.rect = actionGeometry(action);
            item.greyDisabledText = true;
            if (action == highlighted)
                item.state |= QStyle::State_Selected;
            // Saving and restoring around each item keeps its clip, and any pen or brush the style
            // leaves set, from reaching the next item or the frame.
            painter.save();
            painter.setClipRect(item.rect);
            style()->drawControl(QStyle::CE_MenuItem, &item, &painter, this);
            painter.restore();
        }
        skin::KStyleOptionMenuFrame frame;
        frame.initFrom(this);
        frame.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameMenu, &frame, &painter, this);
    }
};

// Stands in for a window with a drawn shadow: the outer part of the widget is the shadow's room
// and the inner rectangle is the window's border.
class GalleryShadow : public QWidget
{
public:
    GalleryShadow() { setFixedSize(160, 100); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The white ground is painted first so that a translucent shadow has something to show
        // against in the PNG.
        painter.fillRect(rect(), Qt::white);
        skin::KStyleOptionShadowBorder option;
        option.rect = rect();
        option.drawShadow = true;
        option.drawTwoToneBorder = true;
        option.upperBandHeight = 24;
        // Ten pixels are left on every side: of 160 by 100, the border encloses 140 by 80 starting
        // at (10, 10).
        option.borderRect = rect().adjusted(10, 10, -10, -10);
        style()->drawPrimitive(skin::PE_KShadowBorder, &option, &painter, this);
    }
};

// What tells one gallery skin from the other; images and theme text are both derived from these
// colours.
struct SkinColours
{
    // Serves as the skin's name, its folder in the pack and the prefix of the saved files, so it
    // has to be Latin-1 and fit for a file name.
    const char *name;
    QColor accent, accentDark, light;
};

QImage checkMark(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it must be cleared before anything is drawn; the
    // drawing helpers below do the same.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
    return image;
}

// The indicator in its normal look, or on (the icon's selected mode).
QImage indicator(bool radio, bool on, const QColor &colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::white);
    // A pen one pixel wide reaches half a pixel to each side of its path. With edges at 1.5 and
    // 14.5 the line fills whole pixels, 1 to 2 and 14 to 15, and stays sharp despite antialiasing.
    const QRectF box(1.5, 1.5, 13, 13);
    if (radio)
        painter.drawEllipse(box);
    else
        painter.drawRoundedRect(box, 2, 2);
    // The mark is centred on (8, 8) like the box: the dot spans 5 to 11 and the square 4 to 12.
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        if (radio)
            painter.drawEllipse(QRectF(5, 5, 6, 6));
        else
            painter.drawRoundedRect(QRectF(4, 4, 8, 8), 1, 1);
    }
    return image;
}

// A triangle pointing down, 8 wide and 5 high, inside a 12 pixel image.
QImage arrow(const QColor &colour)
{
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(QPolygonF({QPointF(2, 4), QPointF(10, 4), QPointF(6, 9)}));
    return image;
}

// Draws a filled disc 12 pixels across; only its colour has to be recognisable in the grabs.
QImage star(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    return image;
}

// Splices the skin's colours into the style records as text. The values go in unescaped, which
// works because a colour name holds nothing but "#" and hex digits.
QByteArray theme(const SkinColours &c)
{
    // QColor::name() gives "#rrggbb" without alpha, so ocean's accent becomes "#2385ea".
    const QByteArray accent = c.accent.name().toLatin1(), dark = c.accentDark.name().toLatin1(),
                     light = c.light.name().toLatin1();
    return skintest::themeXml(R"(
  <style class="PushButton">
    <color name="bg" value=")" +
                              light + R"("/><color name="bghover" value="#FFFFFF"/>
    <color name="bgclicked" value=")" +
                              accent + R"("/><color name="bgdisabled" value="#F0F0F0"/>
    <color name="tx" value=")" +
                              dark + R"("/><color name="txclicked" value="#FFFFFF"/>
    <color name="txdisabled" value="#B1B1B1"/>
    <color name="bd" value=")" +
                              accent + R"("/><color name="bdhover" value=")" + dark + R"("/>
    <color name="bdclicked" value=")" +
                              dark + R"("/><color name="bddisabled" value="#DDDDDD"/>
    <style class="PushButtonTextLight">
      <color name="bg" value=")" +
                              accent + R"("/><color name="tx" value="#FFFFFF"/>
    </style>
    <style class="PushButtonTextStrong">
      <bool name="txgradEnabled" value="true"/>
      <linear name="txgrad"><stop pos="0" value=")" +
                              accent + R"("/><stop pos="1" value=")" + dark + R"("/></linear>
    </style>
  </style>
  <style class="PeSlider">
    <color name="leftBg" value=")" +
                              accent + R"("/><color name="rightBg" value="#D0D0D0"/>
    <color name="sliderbd" value=")" +
                              dark + R"("/><color name="sliderbg" value="#FFFFFF"/>
  </style>
  <style class="MenuItem">
    <color name="hover" value=")" +
                              light + R"("/><color name="fontColor" value=")" + dark + R"("/>
    <color name="separator" value=")" +
                              accent + R"("/><color name="frame" value=")" + accent + R"("/>
  </style>)");
}

// Writes the theme and the image pack of one skin under `root`. On failure it reports the reason
// on stderr and returns false. The module name "gallery" given here has to be the one main passes
// to the style's init.
bool makeSkin(const QString &root, const SkinColours &c)
{
    const QString name = QString::fromLatin1(c.name);
    QString error;
    const bool made =
        skintest::writeSkin(root, name, theme(c),
                            {{name + "/1x/menuitem-check.png", checkMark(c.accentDark)},
                             {name + "/1x/combo-arrow.png", arrow(c.accentDark)},
                             {name + "/1x/gallery-star.png", star(c.accent)},
                             {name + "/1x/checkbox.png", indicator(false, false, c.accent)},
                             {name + "/1x/checkbox-selected.png", indicator(false, true, c.accent)},
                             {name + "/1x/radio.png", indicator(true, false, c.accent)},
                             {name + "/1x/radio-selected.png", indicator(true, true, c.accent)}},
                            QStringLiteral("gallery"), {}, &error);
    if (!made)
        std::fprintf(stderr, "cannot make the skin %s: %s\n", c.name, qPrintable(error));
    return made;
}

// Grabbing runs the widget's paintEvent into a pixmap, so it works without a visible screen. The
// format is named explicitly instead of being taken from the suffix.
bool save(QWidget *widget, const QString &path)
{
    if (widget->grab().save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

// Qt's offscreen platform plug-in does not release its screen objects at exit.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its exact name, hence the C linkage, the default
    // visibility and the `used` mark above. The text holds one pattern per line.
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:libfontconfig.so\n";
}

// Makes both skins, then applies them in turn and grabs the controls. Returns 2 for a wrong call
// and 1 for the first failure, which ends the run; grabs written before it stay.
int main(int argc, char **argv)
{
    // Has to happen before the application object exists, because that is when Qt picks its
    // platform plug-in. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    skin::KSApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skin_gallery <output folder>\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    // Creates missing parent folders too, and succeeds when the folder is already there.
    if (!QDir().mkpath(output.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // Deleted with its contents when main returns, so the skins can be read only until then.
    QTemporaryDir skins;
    // The colours are in the order of the struct: accent, dark accent, light.
    const SkinColours colours[] = {
        {"ocean", QColor(0x23, 0x85, 0xea), QColor(0x1c, 0x4e, 0x8a), QColor(0xe6, 0xf1, 0xfd)},
        {"ember", QColor(0xe8, 0x6a, 0x1c), QColor(0x8a, 0x35, 0x0c), QColor(0xfd, 0xee, 0xe3)},
    };
    for (const SkinColours &c : colours) {
        if (!makeSkin(skins.path(), c))
            return 1;
    }
    auto *style = new skin::KSkinStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    style->init(skins.path(), QStringLiteral("gallery"), 1.5);
    style->setOptions(new skintest::TestOptionRoot);
    // The application takes ownership of the style here, so it is not deleted in main. The skin
    // root and the option records are set beforehand.
    app.setStyle(style);

    int written = 0;
    for (const SkinColours &c : colours) {
        const QString skinName = QString::fromLatin1(c.name);
        // Must come before the controls are made, as several of them load their icons in the
        // constructor.
        if (!app.setSkin(skinName)) {
            std::fprintf(stderr, "the skin %s does not apply\n", c.name);
            return 1;
        }
        // Made anew for each skin. The controls become its children through the layout and are
        // deleted with it at the end of the pass, so none carries an icon over to the next skin.
        QWidget panel;
        auto *grid = new QGridLayout(&panel);
        auto *menu = new GalleryMenu;
        menu->highlighted = menu->actions().value(0);
        auto *scrollBar = new QScrollBar(Qt::Horizontal);
        scrollBar->setRange(0, 100);
        scrollBar->setPageStep(50);
        scrollBar->setValue(30);
        scrollBar->setFixedWidth(160);
        auto *spinBox = new QSpinBox;
        spinBox->setValue(7);
        spinBox->setFixedSize(80, 40);
        // The first part of each pair is both the label in the grid and the middle of the file
        // name, so it has to be unique: "slider" under ocean is saved as ocean-slider.png.
        const QList<QPair<QString, QWidget *>> controls = {
            {"pushbutton", new GalleryPushButton(QStringLiteral("Normal"), 0, {}, 4)},
            {"pushbutton-pressed",
             new GalleryPushButton(QStringLiteral("Pressed"), 0, QStyle::State_Sunken, 4)},
            {"pushbutton-light", new GalleryPushButton(QStringLiteral("Light"), 1, {}, 14)},
            {"pushbutton-strong", new GalleryPushButton(QStringLiteral("Strong"), 2, {}, 0)},
            {"checkbox", new GalleryIndicator(false, QStringLiteral("Check box"), true)},
            {"radiobutton", new GalleryIndicator(true, QStringLiteral("Radio button"), true)},
            {"toolbutton", new GalleryToolButton},
            {"combobox-button", new GalleryComboBox(true, QStyle::State_MouseOver)},
            {"combobox-plain", new GalleryComboBox(false, {})},
            {"lineedit-hover", new GalleryLineEdit(QStyle::State_MouseOver)},
            {"lineedit-focus", new GalleryLineEdit(QStyle::State_HasFocus)},
            {"slider", new GallerySlider(false)},
            {"slider-skinned", new GallerySlider(true)},
            {"scrollbar", scrollBar},
            {"spinbox", spinBox},
            {"menu", menu},
            {"shadow", new GalleryShadow},
        };
        int row = 0;
        for (const auto &control : controls) {
            grid->addWidget(new QLabel(control.first), row, 0);
            // Adding a widget gives it the panel as parent. For the menu this also takes away its
            // popup window type, so it is laid out inside the panel like the other controls.
            grid->addWidget(control.second, row, 1);
            ++row;
        }
        // Keeps the grid from stretching the menu beyond its entries.
        menu->setFixedSize(menu->sizeHint());
        panel.show();
        // Lets the pending show and layout events run, so that the controls have their final
        // places and sizes when they are grabbed.
        QCoreApplication::processEvents();
        for (const auto &control : controls) {
            if (!save(control.second, output.filePath(skinName + QLatin1Char('-') + control.first + ".png")))
                return 1;
            ++written;
        }
        if (!save(&panel, output.filePath(skinName + QStringLiteral("-all.png"))))
            return 1;
        // The panel counts as well: 17 controls and 1 panel make 18 grabs per skin, 36 for a full
        // run.
        ++written;
    }
    // Leaves the last skin while the style and the temporary skin folder still exist.
    app.setSkin(QString());
    std::printf("wrote %d grabs to %s\n", written, qPrintable(output.path()));
    return 0;
}
