/*
 * Plays a whole picture upload against local services and checks the result at both ends. The run
 * starts the services, points the add-on's settings at them, makes a picture and opens a page that
 * is told its path. Once the page has been pushed a success or an error, what the services stored
 * is compared with the picture. The services must be started first, because their address holds a
 * port known only then.
 */
#include "uploadpage.h"

#include "eventloopwait.h"
#include "ugcservices.h"

#include <kfabrocommonjsapi.h>

#include <ksettings.h>
#include <kxwebviewcontainer.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPainter>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

const char kPage[] = "qrc:/kfabrohost/uploadpage.html";

// Prints the traffic between page and script object, and remembers the names of the pushes, by
// which run() knows that the upload has ended.
class UploadContainer : public KxWebViewContainer
{
public:
    explicit UploadContainer(TranscriptPrinter &out) : m_out(out)
    {
        connect(this, &KxWebViewContainer::callDelivered, this,
                [this](const QString &text) { m_out.line(QStringLiteral("call   ") + text); });
    }
    void publishReply(const QString &callId, const QString &replyText) override
    {
        m_out.line(QStringLiteral("answer ") + replyText);
        KxWebViewContainer::publishReply(callId, replyText);
    }
    void pushToPage(const QString &name, const QString &text, bool raw) override
    {
        m_out.line(QStringLiteral("push   ") + name + QStringLiteral(": ") + text);
        m_pushes.insert(name);
        KxWebViewContainer::pushToPage(name, text, raw);
    }
    bool pushed(const QString &name) const { return m_pushes.contains(name); }

private:
    TranscriptPrinter &m_out;
    QSet<QString> m_pushes;
};

void setCommonSetting(const QString &key, const QString &value)
{
    // Opened anew for each key and synced before it goes, so the value is written out by the time
    // the call returns.
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
    settings.sync();
}

QString makePicture(const QString &folder)
{
    // Twice as wide as high and larger than the thumbnail: scaled to 800 wide, 600 * 800 / 1200
    // gives the 400 that run() checks for.
    QImage image(1200, 600, QImage::Format_RGB32);
    image.fill(QColor(0x2b, 0x57, 0x9a));
    QPainter painter(&image);
    painter.fillRect(100, 350, 1000, 150, QColor(0xf2, 0xc1, 0x4e));
    // The painter has to let go of the image before it is saved.
    painter.end();
    const QString path = QDir(folder).filePath(QStringLiteral("Harbour.png"));
    // An empty path tells the caller that the file could not be written.
    return image.save(path, "PNG") ? path : QString();
}

} // namespace

bool UgcUploadSession::run(int timeoutMs)
{
    Q_INIT_RESOURCE(pages);
    m_out.step(QStringLiteral("The page %1 uploads a picture of the user's own (platform %2)")
                   .arg(QString::fromLatin1(kPage), QGuiApplication::platformName()));
    // Declared before the container and therefore destroyed after it, so the server is there for
    // as long as the page is.
    UgcLoopbackServices services;
    QString error;
    if (!m_out.check(services.start(&error), QStringLiteral("the service's side listens on the loopback address ") + error))
        return false;
    m_out.line(QStringLiteral("the tools endpoint, transfer host, object storage and library: ") + services.baseUrl());
    // Where the add-on sends a user resource; the object storage's signing
    // secret is the stand-in's own.
    setCommonSetting(QStringLiteral("toolsApiBaseUrl"), services.baseUrl());
    setCommonSetting(QStringLiteral("commonApiBaseUrl"), services.baseUrl());
    setCommonSetting(QStringLiteral("jy3ApiHost"), services.baseUrl());
    setCommonSetting(QStringLiteral("jy3Endpoint"), services.baseUrl());
    setCommonSetting(QStringLiteral("jy3SignSecret"), QStringLiteral("kfabrohost-stand-in"));
    setCommonSetting(QStringLiteral("accountCookieHosts"), QStringLiteral("127.0.0.1"));
    const QString picture = makePicture(m_folder);
    // Without a picture there is nothing to upload, so the run ends here before a page is opened.
    if (!m_out.check(!picture.isEmpty(), QStringLiteral("the picture to upload is made")))
        return false;
    QFile file(picture);
    // A file that cannot be read gives no bytes, which the check of the stored file below treats
    // as a failure.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    m_out.line(QStringLiteral("the picture: %1 (1200 x 600, %2 bytes)").arg(QDir::toNativeSeparators(picture)).arg(bytes.size()));

    UploadContainer container(m_out);
    auto *api = new KFabroCommonJsApi(container.runner(), &container);
    container.runner()->setJsObject(api);
    api->init();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        container.resize(800, 600);
        container.show();
    }
    QUrl url(QString::fromLatin1(kPage));
    // The page learns which file to upload from the query part of its own address.
    url.setQuery(QUrlQuery{{QStringLiteral("file"), picture}});
    container.createBrowser(url.toString(), 1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
    // An error ends the wait as well, so a refused upload does not use up the whole time-out. That
    // is why ended alone does not mean success.
    const bool ended = runEventsUntil(
        [&] {
            return container.pushed(QStringLiteral("onUploadUgcResourceSuccess")) ||
                   container.pushed(QStringLiteral("onUploadUgcResourceError"));
        },
        timeoutMs);
    delete api;

    m_out.blank();
    m_out.line(QStringLiteral("the service's side was asked: ") + services.requestLines.join(QStringLiteral(", ")));
    // If no thumbnail arrived this is a null image, printed as 0 x 0, and the size check below
    // fails.
    const QImage thumbnail = QImage::fromData(services.storedThumbnail, "PNG");
    m_out.line(QStringLiteral("the object storage holds %1 (%2 x %3)")
                   .arg(services.storedThumbnailPath)
                   .arg(thumbnail.width())
                   .arg(thumbnail.height()));
    // Each missing level yields an empty value instead of an error, so an empty library record
    // ends as an empty meta object and a failed check.
    const QJsonObject meta = services.libraryRecord.at(0).toObject().value(QStringLiteral("meta")).toObject();
    m_out.line(QStringLiteral("the library holds: ") +
               QString::fromUtf8(QJsonDocument(services.libraryRecord).toJson(QJsonDocument::Compact)));
    bool ok = m_out.check(ended && container.pushed(QStringLiteral("onUploadUgcResourceSuccess")),
                          QStringLiteral("the page heard the upload's success"));
    // The check stands left of the && so that it runs and is printed even after an earlier one
    // failed. The test for bytes keeps an unread picture and an empty store from passing as equal.
    ok = m_out.check(!bytes.isEmpty() && services.storedFile == bytes, QStringLiteral("the cloud holds the file")) && ok;
    ok = m_out.check(thumbnail.size() == QSize(800, 400), QStringLiteral("the object storage holds its 800 x 400 thumbnail")) && ok;
    // The id must be a JSON string, "7001" by default. A number would read as an empty string and
    // fail.
    ok = m_out.check(meta.value(QStringLiteral("file_id")).toString() == services.cloudFileId,
                     QStringLiteral("the library's record names the cloud file")) && ok;
    return ok;
}
