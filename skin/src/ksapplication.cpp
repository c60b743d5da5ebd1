#include <skin/ksapplication.h>
#include <skin/kskinstyle.h>

#include <QPalette>
#include <QWidget>

#include <iterator>

namespace skin {

bool ncHitTest(QWidget *window, const QPoint &globalPos, void *message, long *result)
{
    if (!window)
        return false;
    const QPoint local = window->mapFromGlobal(globalPos);
    QWidget *target = window->childAt(local);
    if (!target)
        target = window;
    KNcHitTestEvent event(target->mapFrom(window, local), message);
    QCoreApplication::sendEvent(target, &event);
    if (event.hitTestResult == KNcHitTestEvent::HitClient)
        return false;
    // The receiver decides only that the answer changes, not which it is.
    if (result)
        *result = window->isWindow() ? KNcHitTestEvent::HitCaption : KNcHitTestEvent::HitTransparent;
    return true;
}

KSApplication::KSApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setUp();
}

KSApplication::KSApplication(int &argc, char **argv, const QString &, const QString &, const QString &)
    : QApplication(argc, argv)
{
    setUp();
}

KSApplication::~KSApplication()
{
    removeNativeEventFilter(this);
}

void KSApplication::setUp()
{
    setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    QPalette appPalette = palette();
    appPalette.setColor(QPalette::Active, QPalette::ButtonText, QColor(0x42, 0x42, 0x42));
    appPalette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xb1, 0xb1, 0xb1));
    appPalette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0x42, 0x42, 0x42));
    setPalette(appPalette);
    installNativeEventFilter(this);
}

bool KSApplication::setSkin(const QString &name)
{
    auto *skinStyle = qobject_cast<KSkinStyle *>(style());
    if (!skinStyle || !skinStyle->setSkin(name))
        return false;
    // A receiver may delete, register or unregister widgets: walk a copy and
    // skip whatever is gone or no longer registered by the time it comes up.
    for (auto it = skinAwareWidgets.begin(); it != skinAwareWidgets.end();)
        it = it.value() ? std::next(it) : skinAwareWidgets.erase(it);
    const QList<QPointer<QWidget>> widgets = skinAwareWidgets.values();
    for (const QPointer<QWidget> &widget : widgets) {
        if (!widget || !isSkinAware(widget.data()))
            continue;
        KEvent event(static_cast<QEvent::Type>(KEvent::SkinChanged));
        sendEvent(widget.data(), &event);
    }
    return true;
}

void KSApplication::registerSkinAwareWidget(QWidget *widget)
{
    if (widget)
        skinAwareWidgets.insert(widget, widget);
}

void KSApplication::unregisterSkinAwareWidget(QWidget *widget)
{
    skinAwareWidgets.remove(widget);
}

QIcon KSApplication::loadIcon(const QString &name)
{
    auto *skinStyle = qobject_cast<KSkinStyle *>(style());
    if (!skinStyle || !skinStyle->resourceLoader())
        return QIcon();
    return skinStyle->resourceLoader()->loadIcon(name);
}

QPixmap KSApplication::loadPixmap(const QString &name)
{
    auto *skinStyle = qobject_cast<KSkinStyle *>(style());
    if (!skinStyle || !skinStyle->resourceLoader())
        return QPixmap();
    return skinStyle->resourceLoader()->loadPixmap(name);
}

// The hit test arrives as WM_NCHITTEST on Windows only; on this platform no
// native message asks it, and ncHitTest serves the programs that do.
bool KSApplication::nativeEventFilter(const QByteArray &, void *, long *)
{
    return false;
}

} // namespace skin
