// Online resources inserted by a real page of ours in the host's real web
// view: the page calls insertOnlineResource, the files come over loopback
// https (verified against the tests' own authority) through the batch
// downloads and the host's download manager, the stand-in core library
// applies them to the document model, and the page hears every event. The
// decisions of each step are the recording transport's tests (../).
#include <gtest/gtest.h>

#include "testhttpserver.h"
#include "testsupport.h"
#include "webviewtestpage.h"

#include "kfabrocommonjsapi.h"
#include "kfabroresourcepaths.h"

#include <kfabrolog.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/control/document.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxwebviewcontainer.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QUrl>

#include <memory>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;
using testsupport::waitUntil;

namespace {

// The picture the service serves: four quadrants of four colours, so that a
// picture turned, mirrored or cropped shows in the samples.
const QRgb kQuadrants[4] = {qRgb(220, 20, 20), qRgb(20, 180, 40), qRgb(30, 60, 230), qRgb(250, 210, 0)};
const QSize kPictureSize(80, 60);

QByteArray quadrantsPng()
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = kPictureSize.width() / 2;
    const int h = kPictureSize.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(kQuadrants[0]));
    painter.fillRect(w, 0, w, h, QColor(kQuadrants[1]));
    painter.fillRect(0, h, w, h, QColor(kQuadrants[2]));
    painter.fillRect(w, h, w, h, QColor(kQuadrants[3]));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The centres of the quadrants of an image of `size`, in the colours' order.
QList<QPoint> quadrantCentres(const QSize &size)
{
    const int x = size.width() / 4;
    const int y = size.height() / 4;
    return {{x, y}, {3 * x, y}, {x, 3 * y}, {3 * x, 3 * y}};
}

// The page's statistics context and the host's one, as the embedding side sets it.
const QVariantMap kHostKlm{{QStringLiteral("func"), QStringLiteral("fabro_infeature")},
                           {QStringLiteral("host_only"), QStringLiteral("h")}};

QJsonObject klmInfo(const QString &element)
{
    return {{QStringLiteral("page_name"), QStringLiteral("shop")},
            {QStringLiteral("module_name"), QStringLiteral("e2e")},
            {QStringLiteral("element_name"), element}};
}

class InsertPageTest : public webviewtest::PageTest
{
protected:
    InsertPageTest() : PageTest(QStringLiteral(KFABRO_JSAPI_TEST_PAGES)) {}

    void SetUp() override
    {
        control::resetHostState();
        m_application = QCoreApplication::applicationName();
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        if (HasFatalFailure())
            return;
        // The bridge loads the core library at the first apply of the process
        // and keeps it (or its failure): each test that applies names it first.
        control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        ASSERT_TRUE(files.start());
        control::clearPostedEvents();
        container->setProperty("klmInfo", kHostKlm);
        api = new KFabroCommonJsApi(container->runner(), container.get());
        container->runner()->setJsObject(api);
        api->init();
        control::setCurrentMainWindow(&window);
    }

    void TearDown() override
    {
        control::setCurrentMainWindow(nullptr);
        delete api.data();
        PageTest::TearDown();
        files.stop();
        testsupport::deliverDeferredDeletes();
        KFabroLog::releaseInstance();
        app.reset();
        QCoreApplication::setApplicationName(m_application);
    }

    // A document of the application (and the application it runs in).
    static KxDocument *openDocument(const QString &application, const QString &name)
    {
        QCoreApplication::setApplicationName(application);
        KxDocument *document = control::openDocument(name);
        if (document && document->kind() == KxDocument::Presentation)
            document->addSlide();
        return document;
    }

    QString fileUrl(const QString &path) const { return files.url(path).toString(); }

    // Opens the page on the insertions and waits until it has heard each outcome.
    bool insert(const QJsonArray &items)
    {
        const QByteArray list = QJsonDocument(items).toJson(QJsonDocument::Compact);
        const QString url =
            allowed + QStringLiteral("/insert.html#") + QString::fromLatin1(list.toPercentEncoding());
        return open(url) &&
               waitUntil([this] { return results().value(QStringLiteral("done")).toBool(); }, 30000);
    }

    // The pushes the page received, in order: {name, value}.
    QJsonArray pageEvents() { return results().value(QStringLiteral("events")).toArray(); }
    // The "result" of each push of `name` about `id`, in order; with the
    // index of each in the page's events.
    QList<QJsonObject> events(const QJsonArray &all, const QString &name, const QString &id,
                              QList<int> *positions = nullptr)
    {
        QList<QJsonObject> found;
        for (int i = 0; i < all.size(); ++i) {
            const QJsonObject event = all.at(i).toObject();
            const QJsonObject value = event.value(QStringLiteral("value")).toObject();
            const QJsonObject result = value.value(QStringLiteral("result")).toObject();
            if (event.value(QStringLiteral("name")).toString() != name ||
                result.value(QStringLiteral("id")).toString() != id)
                continue;
            EXPECT_EQ(value.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"))
                << name.toStdString();
            found.append(result);
            if (positions)
                positions->append(i);
        }
        return found;
    }

    static QList<control::PostedEvent> usageReports()
    {
        QList<control::PostedEvent> reports;
        for (const control::PostedEvent &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_infeature_use"))
                reports.append(event);
        }
        return reports;
    }

    static QString resourceFolder(const QString &type, const QString &id)
    {
        return getTemplatesDir() + QStringLiteral("/fabroresourceshop/") + type + QLatin1Char('/') + id;
    }

    std::unique_ptr<KCoreApplication> app;
    QPointer<KFabroCommonJsApi> api;
    KxMainWindow window;
    TestHttpServer files{TestHttpServer::Tls::Trusted};

private:
    QString m_application;
};

TEST_F(InsertPageTest, APictureLandsOnTheSlideWithItsPixelsAndTheSecondComesFromTheCache)
{
    KxDocument *deck = openDocument(QStringLiteral("vyp"), QStringLiteral("deck.pptx"));
    ASSERT_NE(deck, nullptr);
    files.setResponse(QStringLiteral("/p/quadrants.png"), HttpResponse::text(quadrantsPng()));
    const QJsonObject picture{
        {QStringLiteral("resType"), QStringLiteral("pictures")},
        {QStringLiteral("resInfo"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("31")},
                     {QStringLiteral("resourceUrl"), fileUrl(QStringLiteral("/p/quadrants.png"))}}},
        {QStringLiteral("klmInfo"), klmInfo(QStringLiteral("quadrants"))}};

    ASSERT_TRUE(insert({picture, picture}));
    EXPECT_TRUE(refusals.isEmpty());
    EXPECT_EQ(files.requestCount(QStringLiteral("/p/quadrants.png")), 1)
        << "the second insertion applies from the cache";

    // The calls themselves answer nothing: the outcome comes as events.
    const QJsonObject answers = results().value(QStringLiteral("answers")).toObject();
    for (const char *call : {"0", "1"})
        EXPECT_EQ(answers.value(QLatin1String(call)).toArray(), QJsonArray{QJsonObject()}) << call;

    const QJsonArray all = pageEvents();
    QList<int> progressAt;
    QList<int> appliedAt;
    const QList<QJsonObject> progress =
        events(all, QStringLiteral("onDownloadProgress"), QStringLiteral("31"), &progressAt);
    const QList<QJsonObject> applied =
        events(all, QStringLiteral("onPublishApplyResult"), QStringLiteral("31"), &appliedAt);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().value(QStringLiteral("percent")).toInt(), 100);
    EXPECT_EQ(progress.last().value(QStringLiteral("resType")).toString(), QStringLiteral("pictures"));
    ASSERT_EQ(applied.size(), 2);
    EXPECT_LT(progressAt.last(), appliedAt.first())
        << "progress only comes with the download, before its apply";
    for (const QJsonObject &result : applied) {
        EXPECT_EQ(result, (QJsonObject{{QStringLiteral("resType"), QStringLiteral("pictures")},
                                       {QStringLiteral("id"), QStringLiteral("31")},
                                       {QStringLiteral("status"), true},
                                       {QStringLiteral("errorCode"), 0}}));
    }
    EXPECT_EQ(events(all, QStringLiteral("onDownloadSuccess"), QStringLiteral("31")),
              (QList<QJsonObject>{{{QStringLiteral("resType"), QStringLiteral("pictures")},
                                   {QStringLiteral("id"), QStringLiteral("31")}}}));
    EXPECT_TRUE(events(all, QStringLiteral("onDownloadError"), QStringLiteral("31")).isEmpty());

    // Each insertion made a picture shape that holds the served pixels and paints them.
    const QList<KxShapePtr> shapes = deck->shapes(deck->currentPage());
    ASSERT_EQ(shapes.size(), 2);
    for (const KxShapePtr &shape : shapes) {
        EXPECT_EQ(shape->type, khost::codes::ShapePicture);
        const QImage image = shape->picture.image();
        ASSERT_EQ(image.size(), kPictureSize);
        const QRectF twips(shape->geometry.topLeft() * khost::codes::TwipsPerPoint,
                           shape->geometry.size() * khost::codes::TwipsPerPoint);
        const QImage painted = control::paintShapes({shape}, twips, kPictureSize);
        const QList<QPoint> centres = quadrantCentres(kPictureSize);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(image.pixel(centres.at(i)), kQuadrants[i]) << "quadrant " << i;
            EXPECT_EQ(painted.pixel(centres.at(i)), kQuadrants[i]) << "painted quadrant " << i;
        }
    }

    // One undo step each, and each takes its own picture away.
    EXPECT_EQ(deck->undoStepNames(),
              (QStringList{QStringLiteral("Insert Picture"), QStringLiteral("Insert Picture")}));
    ASSERT_TRUE(deck->undo());
    EXPECT_EQ(deck->shapes(deck->currentPage()), QList<KxShapePtr>{shapes.first()});
    ASSERT_TRUE(deck->undo());
    EXPECT_TRUE(deck->shapes(deck->currentPage()).isEmpty());

    // One use report per apply, of the host's context and the page's.
    const QList<control::PostedEvent> reports = usageReports();
    ASSERT_EQ(reports.size(), 2);
    for (const control::PostedEvent &report : reports) {
        EXPECT_EQ(report.params.value(QStringLiteral("error_code")), QStringLiteral("0"));
        EXPECT_EQ(report.params.value(QStringLiteral("klm")).toStdString(),
                  "fabro_infeature.shop.e2e.quadrants");
        EXPECT_EQ(report.params.value(QStringLiteral("host_only")), QStringLiteral("h"));
    }
}

TEST_F(InsertPageTest, ATextBoxLandsInTheTextDocumentWithItsTextAndFont)
{
    KxDocument *letter = openDocument(QStringLiteral("zolq"), QStringLiteral("letter.docx"));
    ASSERT_NE(letter, nullptr);
    files.setResponse(QStringLiteral("/t/greeting.txt"),
                      HttpResponse::text("Hello from the shop\nSecond line\n"));
    files.setResponse(QStringLiteral("/t/greeting-sans.zip"), HttpResponse::text("font package"));
    const QJsonObject font{
        {QStringLiteral("onlineFontUrl"), fileUrl(QStringLiteral("/t/greeting-sans.zip"))},
        {QStringLiteral("fontInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Greeting Sans")},
                                                 {QStringLiteral("id"), QStringLiteral("f32")}}}};
    const QJsonObject textBox{
        {QStringLiteral("resType"), QStringLiteral("textbox")},
        {QStringLiteral("resInfo"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("32")},
                     {QStringLiteral("resourceUrl"), fileUrl(QStringLiteral("/t/greeting.txt"))},
                     {QStringLiteral("fontList"), QJsonArray{font}}}},
        {QStringLiteral("klmInfo"), klmInfo(QStringLiteral("greeting"))}};

    ASSERT_TRUE(insert({textBox}));
    EXPECT_TRUE(refusals.isEmpty());
    EXPECT_EQ(files.requestCount(QStringLiteral("/t/greeting.txt")), 1);
    EXPECT_EQ(files.requestCount(QStringLiteral("/t/greeting-sans.zip")), 1);

    const QJsonArray all = pageEvents();
    const QList<QJsonObject> progress =
        events(all, QStringLiteral("onDownloadProgress"), QStringLiteral("32"));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().value(QStringLiteral("percent")).toInt(), 100);
    EXPECT_EQ(events(all, QStringLiteral("onDownloadSuccess"), QStringLiteral("32")).size(), 1);
    EXPECT_EQ(events(all, QStringLiteral("onPublishApplyResult"), QStringLiteral("32")),
              (QList<QJsonObject>{{{QStringLiteral("resType"), QStringLiteral("textbox")},
                                   {QStringLiteral("id"), QStringLiteral("32")},
                                   {QStringLiteral("status"), true},
                                   {QStringLiteral("errorCode"), 0}}}));

    const QList<KxShapePtr> shapes = letter->shapes(letter->currentPage());
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes.first()->type, khost::codes::ShapeTextBox);
    EXPECT_EQ(shapes.first()->text(), QStringLiteral("Hello from the shop\rSecond line"));
    EXPECT_EQ(shapes.first()->tags.value(QStringLiteral("font")).toString(), QStringLiteral("Greeting Sans"));

    EXPECT_EQ(letter->undoStepNames(), QStringList{QStringLiteral("Insert Text Box")});
    ASSERT_TRUE(letter->undo());
    EXPECT_TRUE(letter->shapes(letter->currentPage()).isEmpty());

    const QList<control::PostedEvent> reports = usageReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().params.value(QStringLiteral("error_code")), QStringLiteral("0"));
    EXPECT_EQ(reports.first().params.value(QStringLiteral("klm")).toStdString(),
              "fabro_infeature.shop.e2e.greeting");
}

// The page hears the error, and no progress of the whole; neither the
// resource's folder nor a file of the batch stays, and the document is
// untouched. A server whose certificate no trusted authority signed is a
// failed download too.
TEST_F(InsertPageTest, AFailedDownloadLeavesNoFolderAndThePageHearsTheError)
{
    KxDocument *letter = openDocument(QStringLiteral("zolq"), QStringLiteral("letter.docx"));
    ASSERT_NE(letter, nullptr);
    TestHttpServer untrusted{TestHttpServer::Tls::Untrusted};
    ASSERT_TRUE(untrusted.start());
    untrusted.setResponse(QStringLiteral("/t/text.txt"), HttpResponse::text("never read"));
    files.setResponse(QStringLiteral("/t/missing.txt"), HttpResponse::text("gone", 404));
    HttpResponse dropped;
    dropped.dropConnection = true;
    files.setResponse(QStringLiteral("/t/dropped.txt"), dropped);
    files.setResponse(QStringLiteral("/t/text.txt"), HttpResponse::text("the text arrives"));
    files.setResponse(QStringLiteral("/t/nofont.zip"), HttpResponse::text("gone", 404).withDelay(300));
    const struct
    {
        const char *name;
        QString id;
        QString text;
        QString font;    // empty: none
        QString failing; // the address the error names
    } cases[] = {
        {"NotFound", QStringLiteral("41"), fileUrl(QStringLiteral("/t/missing.txt")), QString(),
         fileUrl(QStringLiteral("/t/missing.txt"))},
        {"ConnectionClosed", QStringLiteral("42"), fileUrl(QStringLiteral("/t/dropped.txt")), QString(),
         fileUrl(QStringLiteral("/t/dropped.txt"))},
        {"TheFontAfterTheText", QStringLiteral("43"), fileUrl(QStringLiteral("/t/text.txt")),
         fileUrl(QStringLiteral("/t/nofont.zip")), fileUrl(QStringLiteral("/t/nofont.zip"))},
        {"UntrustedCertificate", QStringLiteral("44"),
         untrusted.url(QStringLiteral("/t/text.txt")).toString(), QString(),
         untrusted.url(QStringLiteral("/t/text.txt")).toString()},
    };
    QJsonArray items;
    for (const auto &c : cases) {
        QJsonObject resInfo{{QStringLiteral("id"), c.id}, {QStringLiteral("resourceUrl"), c.text}};
        if (!c.font.isEmpty()) {
            resInfo.insert(
                QStringLiteral("fontList"),
                QJsonArray{QJsonObject{{QStringLiteral("onlineFontUrl"), c.font},
                                       {QStringLiteral("fontInfo"),
                                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Nowhere Sans")},
                                                    {QStringLiteral("id"), QStringLiteral("f43")}}}}});
        }
        items.append(QJsonObject{{QStringLiteral("resType"), QStringLiteral("textbox")},
                                 {QStringLiteral("resInfo"), resInfo},
                                 {QStringLiteral("klmInfo"), klmInfo(QLatin1String(c.name))}});
    }

    ASSERT_TRUE(insert(items));
    EXPECT_TRUE(refusals.isEmpty());
    const QJsonArray all = pageEvents();
    for (const auto &c : cases) {
        const QList<QJsonObject> errors = events(all, QStringLiteral("onDownloadError"), c.id);
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors.first().value(QStringLiteral("resType")).toString(), QStringLiteral("textbox"))
            << c.name;
        EXPECT_NE(errors.first().value(QStringLiteral("errorCode")).toInt(), 0) << c.name;
        const QString description = errors.first().value(QStringLiteral("description")).toString();
        EXPECT_TRUE(description.endsWith(QStringLiteral(" url: ") + c.failing))
            << c.name << ": " << description.toStdString();
        for (const QJsonObject &progress : events(all, QStringLiteral("onDownloadProgress"), c.id))
            EXPECT_LT(progress.value(QStringLiteral("percent")).toInt(), 100) << c.name;
        EXPECT_TRUE(events(all, QStringLiteral("onDownloadSuccess"), c.id).isEmpty()) << c.name;
        EXPECT_TRUE(events(all, QStringLiteral("onPublishApplyResult"), c.id).isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(resourceFolder(QStringLiteral("textbox"), c.id))) << c.name;
    }
    EXPECT_EQ(files.requestCount(QStringLiteral("/t/text.txt")), 1) << "the text came before the font failed";
    EXPECT_EQ(untrusted.requestCount(), 0) << "nothing is asked of a server that is not trusted";
    EXPECT_TRUE(letter->shapes(letter->currentPage()).isEmpty());
    EXPECT_TRUE(letter->undoStepNames().isEmpty());
    EXPECT_TRUE(usageReports().isEmpty());
}

} // namespace
