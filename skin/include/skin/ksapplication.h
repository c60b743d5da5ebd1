#pragma once

#include <skin/kskinglobal.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace skin {

// The library's events: a skin switch, sent to every skin-aware widget, and
// the hit test with which a widget claims part of a frameless window as its
// caption.
class KSKIN_EXPORT KEvent : public QEvent
{
public:
    enum : int
    {
        NcHitTest = 0x8064,
        SkinChanged = 0x8065
    };

    explicit KEvent(QEvent::Type type) : QEvent(type) {}
};

class KSKIN_EXPORT KNcHitTestEvent : public KEvent
{
public:
    enum : int
    {
        HitClient = 1,
        HitCaption = 2,
        HitTransparent = -1
    };

    KNcHitTestEvent(const QPoint &pos, void *message)
        : KEvent(static_cast<QEvent::Type>(NcHitTest)), pos(pos), message(message)
    {}

    // A receiver that wants the point for dragging sets anything but 1.
    int hitTestResult = HitClient;
    QPoint pos;    // the cursor, in the receiver's coordinates
    void *message; // the native message, when there is one
};

// The hit-test rule of a frameless window: the widget under globalPos (or
// window itself) is asked with a KNcHitTestEvent, sent synchronously. True,
// with *result the caption code for a top-level window and the transparent
// code for a child one, when the receiver changed the answer; false leaves
// the platform's own hit test.
KSKIN_EXPORT bool ncHitTest(QWidget *window, const QPoint &globalPos, void *message, long *result);

// The application class of a skinned program: sets the button-text colours
// of the palette, forwards skin switches to the installed KSkinStyle and
// tells the widgets that registered as skin-aware (KEvent::SkinChanged), and
// offers the style's icon and pixmap lookups.
//
// A registered widget that is destroyed, or unregistered, while a switch is
// being announced is passed over; one registered meanwhile hears of the next
// switch.
//
// Thread-safety: GUI thread only.
class KSKIN_EXPORT KSApplication : public QApplication, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    KSApplication(int &argc, char **argv);
    // The three texts are not read.
    KSApplication(int &argc, char **argv, const QString &, const QString &, const QString &);
    ~KSApplication() override;

    // False, telling nobody, when the style is not a skin style or the
    // switch fails.
    virtual bool setSkin(const QString &name);

    void registerSkinAwareWidget(QWidget *widget);
    void unregisterSkinAwareWidget(QWidget *widget);
    bool isSkinAware(QWidget *widget) const { return widget && skinAwareWidgets.value(widget) == widget; }

    QIcon loadIcon(const QString &name);
    QPixmap loadPixmap(const QString &name);

protected:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    void setUp();

    // Keyed by the widget; the guard notices a widget that ends registered.
    QHash<QWidget *, QPointer<QWidget>> skinAwareWidgets;
};

} // namespace skin
