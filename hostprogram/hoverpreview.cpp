/*
 * Opens a page in a host window and shows the picture preview that the page asks for. The picture
 * is drawn into the host's folder first, then the script object is attached and the browser
 * created; the page's request reaches getHoverPreviewParam(), which points the popup at the
 * picture file. On the offscreen platform the run plays the pointer itself and checks that the
 * popup opens, can be saved as an image and hides on a click. On other platforms a person does
 * this and closes the window to end. The waits run the event loop, which the page and the popup
 * need to make progress.
 */
#include "hoverpreview.h"

#include "eventloopwait.h"

#include <kfabrocommonjsapi.h>
#include <kxapphelpers.h>

#include <khost/control.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxwebviewcontainer.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QPainter>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

const char kPage[] = "qrc:/kfabrohost/hoverpage.html";

// The host's own preview parameters for its page: the picture of the page's
// "id" from the host's picture folder, titled by the page, beside the page.
class HostPreviewJsApi : public KFabroCommonJsApi
{
public:
    HostPreviewJsApi(KxWebViewJsApiRunner *runner, QObject *widget, const QString &pictures)
        : KFabroCommonJsApi(runner, widget), m_pictures(pictures)
    {
    }
    // The page supplies only the id and the title; the rest is fixed here. An id of "meadow" leads
    // to "meadow.png" in the pictures folder, the file run() writes. False means there is no
    // usable id and leaves `param` untouched.
    bool getHoverPreviewParam(QVariantMap args, KFabroCommonPreviewDlg::HoverPreviewParam &param) override
    {
        // The id names a file: one path component only.
        const QString id = sanitizedPathComponent(args.value(QStringLiteral("id")).toString());
        if (id.isEmpty())
            return false;
        param.id = id;
        param.localPath = m_pictures + QLatin1Char('/') + id + QStringLiteral(".png");
        param.placementMode = 1;
        param.dialogSize = QSize(370, 284);
        // The same size as the image writePicture() draws, so the picture fits without scaling.
        // The dialog is larger by 16 in width and 48 in height.
        param.imageSize = QSize(354, 236);
        param.title = args.value(QStringLiteral("title")).toString();
        param.source = QStringLiteral("Varnex Office");
        return true;
    }

private:
    QString m_pictures;
};

// The picture the page's tile stands for.
bool writePicture(const QString &path)
{
    QImage image(354, 236, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 236);
    sky.setColorAt(0, QColor(0x7e, 0xc8, 0xf0));
    sky.setColorAt(1, QColor(0xd8, 0xf0, 0xff));
    // The sky covers the whole image, which also replaces the undefined pixels of a new QImage.
    // The ground is painted over it from 150 down to the lower edge (150 + 86 = 236).
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(0, 150, 354, 86), QColor(0x3c, 0x9a, 0x3c));
    painter.setBrush(QColor(0xff, 0xd2, 0x3c));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(280, 60), 30, 30);
    painter.end();
    // QImage::save() does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

void click(QWidget *target, const QPoint &global)
{
    // The real pointer is moved as well, so that code asking for the cursor position finds the
    // same place as the event. Only a press is sent, without a release, and it is handled before
    // sendEvent() returns.
    QCursor::setPos(global);
    QMouseEvent press(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

} // namespace

bool HoverPreviewSession::run(int timeoutMs)
{
    // Resources linked in from a static library are not registered by themselves; without this the
    // page's qrc address could not be found.
    Q_INIT_RESOURCE(pages);
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    m_out.step(QStringLiteral("The page %1 asks for the preview of a picture (platform %2)")
                   .arg(QString::fromLatin1(kPage), QGuiApplication::platformName()));
    const QString pictures = krt::dirs::officeData() + QStringLiteral("/kfabrohost/pictures");
    if (!m_out.check(writePicture(pictures + QStringLiteral("/meadow.png")), QStringLiteral("the picture is in the host's folder")))
        return false;

    KxMainWindow window;
    window.setWindowTitle(QStringLiteral("kfabrohost: hover the picture"));
    window.resize(900, 600);
    auto *container = new KxWebViewContainer(&window);
    container->setGeometry(20, 20, 360, 560);
    QObject::connect(container, &KxWebViewContainer::callDelivered,
                     [this](const QString &text) { m_out.line(QStringLiteral("call   ") + text); });
    // The guarded pointer turns null if the object is destroyed elsewhere, which the wait below
    // and the final delete both rely on.
    QPointer<HostPreviewJsApi> api = new HostPreviewJsApi(container->runner(), container, pictures);
    // The script object is set before createBrowser(), so it is in place when the page starts to
    // load.
    container->runner()->setJsObject(api);
    api->init();
    khost::control::setCurrentMainWindow(&window);
    KxDocument *document = khost::control::openDocument(QStringLiteral("hover.docx"));
    window.show();
    container->createBrowser(QString::fromLatin1(kPage), 1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
    bool ok = m_out.check(runEventsUntil([&] { return container->isScriptReady(); }, timeoutMs),
                          QStringLiteral("the page is up"));

    if (ok && !offscreen) {
        m_out.line(QStringLiteral("Move the pointer onto the picture's tile; click beside the popup to hide it; close the window to end."));
        // The limit is a day, 86,400,000 ms, which still fits in an int. The result is not
        // checked, since closing the window is the normal end.
        runEventsUntil([&] { return !window.isVisible(); }, 24 * 3600 * 1000);
    } else if (ok) {
        // The pointer comes to rest on the page's tile, which the page tells
        // the script object as its mouse-enter.
        QCursor::setPos(container->mapToGlobal(QPoint(100, 100)));
        container->webView()->page()->runJavaScript(QStringLiteral("kxHover()"));
        KFabroCommonPreviewDlg *popup = nullptr;
        ok = m_out.check(runEventsUntil(
                             [&] {
                                 // The popup is looked up on each turn because it exists only
                                 // after the page's call has come in. Being visible is not enough:
                                 // the picture may arrive later, so the pixmap is tested too.
                                 popup = api ? api->firstPreviewPopup() : nullptr;
                                 return popup && popup->isVisible() && !popup->pixmap().isNull();
                             },
                             timeoutMs),
                         QStringLiteral("the preview opens beside the page with its picture"));
        if (ok) {
            const QString grab = m_grabPath.isEmpty() ? krt::dirs::officeData() + QStringLiteral("/kfabrohost/hover-preview.png")
                                                      : m_grabPath;
            ok = m_out.check(popup->grab().save(grab, "PNG"),
                             QStringLiteral("the popup's grab is saved in %1").arg(QDir::toNativeSeparators(grab)));
            click(container, container->mapToGlobal(QPoint(10, 500)));
            // The check stands before "&& ok" so that it runs even when saving the grab failed.
            ok = m_out.check(runEventsUntil([&] { return !popup->isVisible(); }, timeoutMs),
                             QStringLiteral("a click on the page beside the popup hides it")) &&
                 ok;
        }
    }
    // `window` lives on this function's stack, so the host layer has to let go of it before the
    // return.
    khost::control::setCurrentMainWindow(nullptr);
    khost::control::closeDocument(document);
    delete api.data();
    return ok;
}
