/*
 * Plays two scenarios, one per document, and compares what the page, the document, the server and
 * the use reports say with what was served. run() prepares what both share, in order: the server
 * with its files, the core library, the current main window. Each scenario then switches the
 * application's name, opens its document, describes its insertions as JSON, clears the cache and
 * calls runPage(), which returns the pushes that TranscribedContainer recorded. A missing document
 * or a failed preparation ends the work at once. Later checks are only gathered into one result,
 * so that the transcript shows them all.
 */
#include "insertpage.h"

#include "eventloopwait.h"
#include "loopbackhttpsserver.h"

#include <kfabrocommonjsapi.h>
#include <kfabroresourcepaths.h>
#include <kxresourceshandler.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <khost/control/document.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxwebviewcontainer.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QPainter>

namespace control = khost::control;

namespace {

// Can be loaded only after run() has registered the resources. runPage() appends the list of
// insertions behind a '#'.
const char kPage[] = "qrc:/kfabrohost/insertpage.html";
const char kCoreLibraryFile[] = "kfabrocore.so";

// The service's files.
const char kPicturePath[] = "/pictures/quadrants.png";
const char kTextBoxPath[] = "/textboxes/greeting.txt";
const char kFontPath[] = "/fonts/greeting-sans.zip";
const char kMissingPath[] = "/textboxes/retired.txt"; // not served: 404
const char kTextBoxText[] = "Hello from the resource shop\nInserted by a page of ours";
const char kFontName[] = "Greeting Sans";

// The picture: four quadrants of four colours, so that samples show a picture
// turned, mirrored or cropped.
const QRgb kQuadrants[4] = {qRgb(220, 20, 20), qRgb(20, 180, 40), qRgb(30, 60, 230), qRgb(250, 210, 0)};
// Both sides divide by four or leave whole quadrants of 40 x 30, and the same size is used for
// painting the inserted shapes, so one set of sample points fits the served and the painted
// picture.
const QSize kPictureSize(80, 60);

// PNG loses nothing, so the pixels that come back can be compared for equality. The four fills
// cover the whole image, whose memory starts uninitialised.
QByteArray quadrantsPng()
{
    QImage image(kPictureSize, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = kPictureSize.width() / 2;
    const int h = kPictureSize.height() / 2;
    // The column is i % 2 and the row i / 2: i = 2 starts at (0, 30), the bottom left quadrant.
    // quadrantSamples() reads in this same order.
    for (int i = 0; i < 4; ++i)
        painter.fillRect((i % 2) * w, (i / 2) * h, w, h, QColor(kQuadrants[i]));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The colours at the quadrants' centres of a picture, in the served order.
QList<QRgb> quadrantSamples(const QImage &image)
{
    // For 80 x 60 the steps are 20 and 15, which gives the points (20, 15), (60, 15), (20, 45) and
    // (60, 45). A null image yields four zeros, which equal no served colour because those have
    // full alpha.
    const int x = image.width() / 4;
    const int y = image.height() / 4;
    QList<QRgb> samples;
    for (const QPoint &point : {QPoint(x, y), QPoint(3 * x, y), QPoint(x, 3 * y), QPoint(3 * x, 3 * y)})
        samples.append(image.isNull() ? 0 : image.pixel(point));
    return samples;
}

// Written as #rrggbb without the alpha, so qRgb(220, 20, 20) reads #dc1414.
QString colours(const QList<QRgb> &samples)
{
    QStringList names;
    for (QRgb colour : samples)
        names << QColor(colour).name();
    return names.join(QLatin1Char(' '));
}

// A list, so that it compares with the result of quadrantSamples() by a plain ==.
QList<QRgb> servedQuadrants()
{
    return {kQuadrants[0], kQuadrants[1], kQuadrants[2], kQuadrants[3]};
}

// The shape must not be null. The picture, text and font parts appear only when the shape has
// them, so a line also tells what is absent.
QString describe(const KxShapePtr &shape)
{
    QString kind;
    if (shape->type == khost::codes::ShapePicture)
        kind = QStringLiteral("picture");
    else if (shape->type == khost::codes::ShapeTextBox)
        kind = QStringLiteral("text box");
    else
        kind = QStringLiteral("shape of type %1").arg(shape->type);
    QString text = QStringLiteral("#%1 %2 \"%3\" at (%4, %5), %6 x %7 pt")
                       .arg(shape->id)
                       .arg(kind, TranscriptPrinter::shortened(shape->name, 40))
                       .arg(shape->geometry.x())
                       .arg(shape->geometry.y())
                       .arg(shape->geometry.width())
                       .arg(shape->geometry.height());
    const QImage picture = shape->picture.image();
    if (!picture.isNull()) {
        text += QStringLiteral(", picture %1 x %2 px, quadrants %3")
                    .arg(picture.width())
                    .arg(picture.height())
                    .arg(colours(quadrantSamples(picture)));
    }
    if (!shape->paragraphs.isEmpty())
        text += QStringLiteral(", text \"%1\"").arg(shape->paragraphs.join(QStringLiteral(" | ")));
    // The font is read from the shape's "font" tag, the same place textDocument() checks.
    const QString font = shape->tags.value(QStringLiteral("font")).toString();
    if (!font.isEmpty())
        text += QStringLiteral(", font \"%1\"").arg(font);
    return text;
}

// Counts everything posted so far, not just the current scenario's events. Callers take the number
// before and after and use the difference.
int useReports()
{
    int count = 0;
    for (const control::PostedEvent &event : control::postedEvents())
        count += event.name == QLatin1String("fabro_infeature_use") ? 1 : 0;
    return count;
}

// The shape of one item in the page's list. clearEarlierRun() reads resType and the id inside
// resInfo from the same object, so a renamed key has to change there too.
QJsonObject insertion(const QString &type, const QJsonObject &resInfo, const QString &element)
{
    return {
        {QStringLiteral("resType"), type},
        {QStringLiteral("resInfo"), resInfo},
        {QStringLiteral("klmInfo"), QJsonObject{{QStringLiteral("page_name"), QStringLiteral("kfabrohost")},
                                                {QStringLiteral("element_name"), element}}}};
}

// The web view of one page, printing each call, answer and push.
class TranscribedContainer : public KxWebViewContainer
{
public:
    explicit TranscribedContainer(TranscriptPrinter &out) : m_out(out)
    {
        // An answer carries only the call's id, so the method is remembered here under that id for
        // publishReply() to print. Text that is no JSON object is still printed, but is filed
        // under an empty id.
        connect(this, &KxWebViewContainer::callDelivered, this, [this](const QString &text) {
            const QJsonObject call = QJsonDocument::fromJson(text.toUtf8()).object();
            m_methods.insert(call.value(QStringLiteral("callId")).toString(),
                             call.value(QStringLiteral("method")).toString());
            m_out.line(QStringLiteral("call   ") + text);
        });
    }
    void publishReply(const QString &callId, const QString &replyText) override
    {
        // Printed before it is handed on, so the transcript keeps the order of call and answer. An
        // id never seen in a call prints with an empty method name.
        m_out.line(QStringLiteral("answer ") + m_methods.value(callId) + QStringLiteral(": ") + replyText);
        KxWebViewContainer::publishReply(callId, replyText);
    }
    void pushToPage(const QString &name, const QString &text, bool raw) override
    {
        m_out.line(QStringLiteral("push   ") + name + QStringLiteral(": ") + text);
        // Kept in order of arrival, on which progressReached100() relies. Text that is no JSON
        // object is kept as an empty one, which resultsOf() then does not match to an id.
        pushes.append({name, QJsonDocument::fromJson(text.toUtf8()).object()});
        // An insertion ends in an apply result or in a download error, and either counts. In the
        // zolq scenario one of each makes the two outcomes that runPage() waits for.
        if (name == QLatin1String("onPublishApplyResult") || name == QLatin1String("onDownloadError"))
            ++outcomes;
        KxWebViewContainer::pushToPage(name, text, raw);
    }

    QList<QPair<QString, QJsonObject>> pushes;
    int outcomes = 0;

private:
    TranscriptPrinter &m_out;
    QHash<QString, QString> m_methods;
};

// The "result" of each push of `name` about `id`.
QList<QJsonObject> resultsOf(const QList<QPair<QString, QJsonObject>> &pushes, const QString &name,
                             const QString &id)
{
    QList<QJsonObject> found;
    for (const auto &push : pushes) {
        // A push without a "result" gives an empty object and so an empty id, which matches none
        // of the ids the scenarios ask for.
        const QJsonObject result = push.second.value(QStringLiteral("result")).toObject();
        if (push.first == name && result.value(QStringLiteral("id")).toString() == id)
            found.append(result);
    }
    return found;
}

// The number must match exactly: a missing result fails the check, and so does one too many.
bool appliedWell(const QList<QJsonObject> &results, int count)
{
    if (results.size() != count)
        return false;
    for (const QJsonObject &result : results) {
        // A missing errorCode reads as -1 and a missing status as false, so an incomplete result
        // does not pass for a success.
        if (!result.value(QStringLiteral("status")).toBool() ||
            result.value(QStringLiteral("errorCode")).toInt(-1) != 0)
            return false;
    }
    return true;
}

// Only the last report is compared. The steps on the way there may be of any number and size.
bool progressReached100(const QList<QJsonObject> &progress)
{
    return !progress.isEmpty() && progress.last().value(QStringLiteral("percent")).toInt() == 100;
}

// Restores the application's name, which the parts switch.
struct ApplicationNameGuard
{
    ApplicationNameGuard() : name(QCoreApplication::applicationName()) {}
    // Runs on every way out of run(), the early returns included.
    ~ApplicationNameGuard() { QCoreApplication::setApplicationName(name); }
    QString name;
};

} // namespace

// An empty path selects the library the build made.
InsertPageSession::InsertPageSession(TranscriptPrinter &out, const QString &coreLibrary)
    : m_out(out), m_coreLibrary(coreLibrary.isEmpty() ? defaultCoreLibrary() : coreLibrary)
{}

QString InsertPageSession::defaultCoreLibrary()
{
    // The build must define the macro as a string literal, since QStringLiteral accepts nothing
    // else.
    return QStringLiteral(KFABROHOST_CORE_LIBRARY);
}

bool InsertPageSession::installCoreLibrary()
{
    // Where the suite keeps its add-ons: the core library goes in as the
    // suite's installation would have it.
    const QString target =
        QDir(krt::getPluginPath(QStringLiteral("kfabrocore"))).filePath(QLatin1String(kCoreLibraryFile));
    // QFile::copy() creates no folders, so on a fresh profile the copy would fail without this.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so a library from an earlier run has to go first. If it
    // cannot be removed, the copy fails and the check below reports it.
    QFile::remove(target);
    const bool copied = QFile::copy(m_coreLibrary, target);
    m_out.line(QStringLiteral("the suite's core library: %1").arg(QDir::toNativeSeparators(target)));
    return m_out.check(copied,
                       QStringLiteral("the core library is installed in the profile's add-on folder"));
}

// Loads the page once and lets it work through the items. After a timeout `done` is false, but the
// pushes heard until then are still returned, so the caller's checks can show how far the page
// came.
InsertPageSession::PageRun InsertPageSession::runPage(const QJsonArray &items, int timeoutMs)
{
    // A new container for each run, so pushes and outcomes start from nothing and one scenario's
    // results cannot count for the next.
    TranscribedContainer container(m_out);
    // What the embedding side tells of the page for the use reports.
    container.setProperty("klmInfo",
                          QVariantMap{{QStringLiteral("func"), QStringLiteral("fabro_infeature")}});
    // The script object is set and initialised before the browser is created, so it is in place
    // when the page starts to call.
    auto *api = new KFabroCommonJsApi(container.runner(), &container);
    container.runner()->setJsObject(api);
    api->init();
    // Offscreen there is no OpenGL for the view to draw with: the page runs unshown.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        container.resize(800, 600);
        container.show();
    }
    // Percent-encoding keeps quotes, braces, '#' and '%' intact inside the address: a list
    // starting with [{" becomes %5B%7B%22. The result is plain ASCII, so fromLatin1() loses
    // nothing.
    const QByteArray list = QJsonDocument(items).toJson(QJsonDocument::Compact);
    container.createBrowser(QString::fromLatin1(kPage) + QLatin1Char('#') +
                                QString::fromLatin1(list.toPercentEncoding()),
                            1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
    PageRun run;
    // The server's sockets live in this thread too, so the wait has to keep events running or no
    // download would be answered. The comparison is >= because several outcomes may arrive between
    // two looks.
    run.done = runEventsUntil([&] { return container.outcomes >= items.size(); }, timeoutMs);
    run.pushes = container.pushes;
    // As the container's child it would otherwise be deleted in the QObject destructor, when the
    // container's pushes and m_methods are already gone.
    delete api;
    return run;
}

// Call it before runPage(), with each resource once. Every item must carry an id: the folder is
// built from it, and an empty id would name the folder of the whole type.
void InsertPageSession::clearEarlierRun(const QJsonArray &items)
{
    // An earlier run on this profile left its resources in the cache, from
    // which the first insertion would apply without a download.
    QStringList removed;
    for (const QJsonValue &item : items) {
        const QVariantMap args = item.toObject().toVariantMap();
        KxFabroPendingDownload request{
            args.value(QStringLiteral("resType")).toString(),
            args.value(QStringLiteral("resInfo")).toMap().value(QStringLiteral("id")).toString(), args};
        // A type without a handler skips only the single file. Its folder is still removed below.
        if (KxResourcesHandler *handler = KxResourcesHandlerHosts::instance()->getHandler(request.resType)) {
            // The handler writes the path into the request's own arguments, from where it is read
            // back, so the cache's naming is not repeated here.
            handler->fillResourcePath(request);
            const QString file = request.args.value(QStringLiteral("resInfo"))
                                     .toMap()
                                     .value(QStringLiteral("resourcePath"))
                                     .toString();
            // An empty path is no file and is passed over.
            if (QFileInfo(file).isFile() && QFile::remove(file))
                removed << QDir::toNativeSeparators(file);
        }
        const QString folder = getTemplatesDir() + QStringLiteral("/fabroresourceshop/") + request.resType +
                               QLatin1Char('/') + request.id;
        // Has to be asked before the removal. An empty folder is removed too, but not mentioned,
        // since it held nothing that could be applied.
        const bool hadFiles = !QDir(folder).isEmpty();
        if (QFileInfo(folder).isDir() && QDir(folder).removeRecursively() && hadFiles)
            removed << QDir::toNativeSeparators(folder);
    }
    if (!removed.isEmpty())
        m_out.line(QStringLiteral("removed what an earlier run left in the cache: ") +
                   removed.join(QStringLiteral(", ")));
}

// Lists the current page only, the same page on which the scenarios check the shapes.
void InsertPageSession::printShapes(const QString &title, KxDocument *document)
{
    const QList<KxShapePtr> shapes = document->shapes(document->currentPage());
    m_out.line(QStringLiteral("%1 of %2 (%3):").arg(title, document->name()).arg(shapes.size()));
    if (shapes.isEmpty())
        m_out.line(QStringLiteral("  (no shapes)"));
    for (const KxShapePtr &shape : shapes)
        m_out.line(QStringLiteral("  ") + describe(shape));
}

bool InsertPageSession::presentation(LoopbackHttpsServer &server, int timeoutMs)
{
    m_out.step(QStringLiteral(
        "vyp: the page inserts a picture on the slide of deck.pptx, then the same picture again"));
    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    KxDocument *deck = control::openDocument(QStringLiteral("deck.pptx"));
    if (!m_out.check(deck != nullptr, QStringLiteral("the presentation deck.pptx is open")))
        return false;
    // The insertions need a slide to land on, and it has to start empty: the checks below expect
    // exactly two shapes on it and exactly two undo steps in the deck.
    deck->addSlide();
    printShapes(QStringLiteral("shapes before"), deck);
    const int reportsBefore = useReports();
    const QJsonObject picture =
        insertion(QStringLiteral("pictures"),
                  {{QStringLiteral("id"), QStringLiteral("31")},
                   {QStringLiteral("resourceUrl"), server.url(QLatin1String(kPicturePath)).toString()}},
                  QStringLiteral("quadrants"));
    // One entry is enough, as both insertions share the id 31. Without this a second run on the
    // profile would find the picture cached, and the checks for one download would fail.
    clearEarlierRun({picture});
    const PageRun run = runPage({picture, picture}, timeoutMs);
    printShapes(QStringLiteral("shapes after"), deck);
    m_out.line(QStringLiteral("undo steps: ") + deck->undoStepNames().join(QStringLiteral(", ")));
    m_out.line(QStringLiteral("the server was asked for %1 %2 time(s)")
                   .arg(QLatin1String(kPicturePath))
                   .arg(server.requestCount(QLatin1String(kPicturePath))));

    bool ok = m_out.check(run.done, QStringLiteral("the page heard the outcome of both insertions"));
    const QString id = QStringLiteral("31");
    // In this and the following checks m_out.check() stands before `&& ok`. The other way round,
    // one failure would short-circuit the later checks and they would be missing from the
    // transcript.
    ok = m_out.check(progressReached100(resultsOf(run.pushes, QStringLiteral("onDownloadProgress"), id)),
                     QStringLiteral("the page heard the download's progress up to 100")) &&
         ok;
    // One success for two insertions: the second is applied from the cache and downloads nothing.
    ok = m_out.check(resultsOf(run.pushes, QStringLiteral("onDownloadSuccess"), id).size() == 1,
                     QStringLiteral("the page heard of one download that ended well")) &&
         ok;
    ok = m_out.check(appliedWell(resultsOf(run.pushes, QStringLiteral("onPublishApplyResult"), id), 2),
                     QStringLiteral("both pictures were applied (status true, error code 0)")) &&
         ok;
    // The server's own count confirms what the page was told about the single download.
    ok = m_out.check(server.requestCount(QLatin1String(kPicturePath)) == 1,
                     QStringLiteral("the second picture came from the cache: one download")) &&
         ok;
    const QList<KxShapePtr> shapes = deck->shapes(deck->currentPage());
    // A wrong number of shapes fails at once, also with none, where the loop would have nothing to
    // compare.
    bool pixels = shapes.size() == 2;
    for (const KxShapePtr &shape : shapes) {
        // The shape's geometry is in points and the painted area in twips, hence the factor. The
        // area is exactly the shape's own, scaled to 80 x 60 pixels, so the samples fall on the
        // quadrants' centres whatever size the shape has on the slide.
        const QImage painted =
            control::paintShapes({shape},
                                 QRectF(shape->geometry.topLeft() * khost::codes::TwipsPerPoint,
                                        shape->geometry.size() * khost::codes::TwipsPerPoint),
                                 kPictureSize);
        // The stored picture and the painted one are both compared: the first shows that the bytes
        // arrived whole, the second that the shape does not turn, mirror or crop them when drawn.
        pixels = pixels && shape->type == khost::codes::ShapePicture &&
                 shape->picture.image().size() == kPictureSize &&
                 quadrantSamples(shape->picture.image()) == servedQuadrants() &&
                 quadrantSamples(painted) == servedQuadrants();
    }
    ok = m_out.check(pixels,
                     QStringLiteral("the slide holds two pictures with the served pixels (%1), painted so")
                         .arg(colours(servedQuadrants()))) &&
         ok;
    // The lists must be equal, so a further step of another name would fail the check as well.
    ok = m_out.check(deck->undoStepNames() ==
                         QStringList{QStringLiteral("Insert Picture"), QStringLiteral("Insert Picture")},
                     QStringLiteral("one undo step per picture")) &&
         ok;
    ok = m_out.check(useReports() - reportsBefore == 2,
                     QStringLiteral("one use report (fabro_infeature_use) per apply")) &&
         ok;
    return ok;
}

bool InsertPageSession::textDocument(LoopbackHttpsServer &server, int timeoutMs)
{
    m_out.step(
        QStringLiteral("zolq: the page inserts a text box with its font into letter.docx, then a text box "
                       "whose file the service does not have"));
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    KxDocument *letter = control::openDocument(QStringLiteral("letter.docx"));
    if (!m_out.check(letter != nullptr, QStringLiteral("the text document letter.docx is open")))
        return false;
    printShapes(QStringLiteral("shapes before"), letter);
    const int reportsBefore = useReports();
    // The font travels inside the text box's resInfo, with an address of its own and the name that
    // is later expected in the shape's "font" tag.
    const QJsonObject font{
        {QStringLiteral("onlineFontUrl"), server.url(QLatin1String(kFontPath)).toString()},
        {QStringLiteral("fontInfo"), QJsonObject{{QStringLiteral("name"), QLatin1String(kFontName)},
                                                 {QStringLiteral("id"), QStringLiteral("f32")}}}};
    const QJsonObject textBox =
        insertion(QStringLiteral("textbox"),
                  {{QStringLiteral("id"), QStringLiteral("32")},
                   {QStringLiteral("resourceUrl"), server.url(QLatin1String(kTextBoxPath)).toString()},
                   {QStringLiteral("fontList"), QJsonArray{font}}},
                  QStringLiteral("greeting"));
    // Its own id, 33, keeps its pushes apart from those of the text box, 32. It names no font, so
    // the missing file is its only download.
    const QJsonObject retired =
        insertion(QStringLiteral("textbox"),
                  {{QStringLiteral("id"), QStringLiteral("33")},
                   {QStringLiteral("resourceUrl"), server.url(QLatin1String(kMissingPath)).toString()}},
                  QStringLiteral("retired"));
    clearEarlierRun({textBox, retired});
    const PageRun run = runPage({textBox, retired}, timeoutMs);
    printShapes(QStringLiteral("shapes after"), letter);
    m_out.line(QStringLiteral("undo steps: ") + letter->undoStepNames().join(QStringLiteral(", ")));
    // Put together like the folder in clearEarlierRun(), from the type and id of `retired`. If
    // either changes there, it has to change here, or the check for a leftover folder would look
    // in the wrong place.
    const QString failedFolder = getTemplatesDir() + QStringLiteral("/fabroresourceshop/textbox/33");
    m_out.line(QStringLiteral("the failed text box's folder %1 %2")
                   .arg(QDir::toNativeSeparators(failedFolder), QFileInfo::exists(failedFolder)
                                                                    ? QStringLiteral("is there")
                                                                    : QStringLiteral("is not there")));

    bool ok = m_out.check(run.done, QStringLiteral("the page heard the outcome of both insertions"));
    ok = m_out.check(
             progressReached100(
                 resultsOf(run.pushes, QStringLiteral("onDownloadProgress"), QStringLiteral("32"))) &&
                 resultsOf(run.pushes, QStringLiteral("onDownloadSuccess"), QStringLiteral("32")).size() ==
                     1 &&
                 appliedWell(
                     resultsOf(run.pushes, QStringLiteral("onPublishApplyResult"), QStringLiteral("32")), 1),
             QStringLiteral("the text box was downloaded with its font and applied")) &&
         ok;
    const QList<KxShapePtr> shapes = letter->shapes(letter->currentPage());
    // The size is tested first because first() needs a non-empty list. The served text is split at
    // its line break, so the two lines are expected as two paragraphs.
    ok = m_out.check(
             shapes.size() == 1 && shapes.first()->type == khost::codes::ShapeTextBox &&
                 shapes.first()->paragraphs == QString::fromLatin1(kTextBoxText).split(QLatin1Char('\n')) &&
                 shapes.first()->tags.value(QStringLiteral("font")).toString() == QLatin1String(kFontName),
             QStringLiteral("the document holds the text box with its text and font")) &&
         ok;
    ok = m_out.check(letter->undoStepNames() == QStringList{QStringLiteral("Insert Text Box")},
                     QStringLiteral("one undo step for the text box")) &&
         ok;
    const QList<QJsonObject> errors =
        resultsOf(run.pushes, QStringLiteral("onDownloadError"), QStringLiteral("33"));
    // Only the end of the description is compared, with the address of the missing file, and the
    // wording before it is free. The empty list of apply results shows that the failure stopped
    // before the document.
    ok =
        m_out.check(
            errors.size() == 1 &&
                errors.first()
                    .value(QStringLiteral("description"))
                    .toString()
                    .endsWith(QStringLiteral(" url: ") +
                              server.url(QLatin1String(kMissingPath)).toString()) &&
                resultsOf(run.pushes, QStringLiteral("onPublishApplyResult"), QStringLiteral("33")).isEmpty(),
            QStringLiteral("the page heard the failed download's error, and nothing was applied")) &&
        ok;
    ok = m_out.check(!QFileInfo::exists(failedFolder),
                     QStringLiteral("the failed download left no folder behind")) &&
         ok;
    // The failed item must add nothing: two insertions, but a difference of one.
    ok = m_out.check(useReports() - reportsBefore == 1,
                     QStringLiteral("one use report, for the applied text box")) &&
         ok;
    return ok;
}

// The server and the window are locals that outlive both scenarios. A failed start or installation
// returns before any document is opened.
bool InsertPageSession::run(int timeoutMs)
{
    // The page is a resource of this static library: registered by hand.
    Q_INIT_RESOURCE(pages);
    ApplicationNameGuard applicationName;
    m_out.step(QStringLiteral("The resource service's files on a loopback https server (platform %1)")
                   .arg(QGuiApplication::platformName()));
    LoopbackHttpsServer server;
    QString error;
    if (!m_out.check(server.start(&error), QStringLiteral("the server listens") +
                                               (error.isEmpty() ? QString() : QStringLiteral(": ") + error)))
        return false;
    // Done before the page runs, since its downloads would otherwise meet a certificate from an
    // unknown authority.
    server.trustAuthority();
    server.serve(QLatin1String(kPicturePath), "image/png", quadrantsPng());
    server.serve(QLatin1String(kTextBoxPath), "text/plain; charset=utf-8", kTextBoxText);
    // The body is a short text and no real archive. The checks look at the font's name, not at the
    // package's content.
    server.serve(QLatin1String(kFontPath), "application/zip", QByteArray("a font package of ") + kFontName);
    m_out.line(
        QStringLiteral("%1 (its certificate signed by an authority made for this run and trusted by it)")
            .arg(server.url(QStringLiteral("/")).toString()));
    m_out.line(QStringLiteral("serves %1 (%2 x %3 px, quadrants %4), %5 and %6; not %7")
                   .arg(QLatin1String(kPicturePath))
                   .arg(kPictureSize.width())
                   .arg(kPictureSize.height())
                   .arg(colours(servedQuadrants()), QLatin1String(kTextBoxPath), QLatin1String(kFontPath),
                        QLatin1String(kMissingPath)));
    if (!installCoreLibrary())
        return false;

    KxMainWindow window;
    control::setCurrentMainWindow(&window);
    bool ok = presentation(server, timeoutMs);
    // The call stands before `&& ok`, so the text document is run even when the presentation
    // failed.
    ok = textDocument(server, timeoutMs) && ok;
    // The window is destroyed when this function ends, so the host must not keep pointing to it.
    control::setCurrentMainWindow(nullptr);
    return ok;
}
