/*
 * Follows a page's insertOnlineResource call from the request to its end, and checks
 * fileExistWithMD5 beside it. A malformed request gets an error in its reply. Otherwise the files
 * are fetched as a batch known by the type and the id joined together, the resource is applied,
 * and the page hears progress, success, error and the apply result as pushes. Pages share the
 * batch manager, the template folders and the posted events, so the tests use ids of their own and
 * wait for a download to end before they go on.
 */
#include "jsapitestsupport.h"

#include "kfabrobatchdownload.h"
#include "kfabroresourcepaths.h"
#include "testhttpserver.h"

#include <kxapplication.h>
#include <kxdocument.h>
#include <kxwebviewjscontext.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>

#include <algorithm>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

class InsertTest : public JsApiTest
{
protected:
    // Returns the text of the newest push with that name. Empty text means that there was none,
    // which some tests check for.
    QString lastPush(const QString &name) const
    {
        const auto pushes = m_transport.pushes();
        for (int i = pushes.size() - 1; i >= 0; --i) {
            if (pushes.at(i).name == name)
                return pushes.at(i).text;
        }
        return QString();
    }
    QString writeFile(const QString &path, const QByteArray &bytes) const
    {
        // QFile creates no folders, so missing parents have to be made before the file is opened.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(InsertTest, BadRequestsAreAnsweredWithTheirError)
{
    // The cases fail one check after the other: no parameters, an id without a type, a type
    // without an id, and both present but with an unknown type.
    const struct
    {
        QVariantMap params;
        const char *message;
    } cases[] = {
        {{}, "input json empty"},
        {{{QStringLiteral("resInfo"), QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}}},
         "input json invalid. no restype."},
        {{{QStringLiteral("resType"), QStringLiteral("pictures")}}, "input json invalid. no id."},
        {{{QStringLiteral("resType"), QStringLiteral("nosuchtype")},
          {QStringLiteral("resInfo"), QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}}},
         "input json invalid: param is wrong."},
    };
    for (const auto &c : cases) {
        const QJsonObject reply = call(QStringLiteral("insertOnlineResource"), c.params);
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error")) << c.message;
        EXPECT_EQ(reply.value(QStringLiteral("errormsg")).toString(), QLatin1String(c.message));
    }
    // These errors travel in the reply to the call, so the page must not hear them a second time
    // as a push.
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

TEST_F(InsertTest, FileChecksumsAnswerLaterAndOnlyInsideTheResourceFolders)
{
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString inside =
        writeFile(getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/a.ttf"), bytes);
    // The same bytes and so the same checksum as the file inside: only the place can make the
    // answer false.
    const QString outside = writeFile(m_root.path() + QStringLiteral("/elsewhere/a.ttf"), bytes);

    const QJsonObject missing =
        call(QStringLiteral("fileExistWithMD5"), {{QStringLiteral("filePath"), inside}});
    EXPECT_EQ(missing.value(QStringLiteral("errormsg")).toString(),
              QStringLiteral("input json invalid. no filePath or md5"));

    // The checksum is compared without regard to case. The path with /1/../1/ leads back into the
    // folder and is accepted, so the place is judged by where a path ends up. A missing file is
    // answered with false and not with an error.
    const struct
    {
        QString path;
        QString md5;
        bool exist;
    } cases[] = {{inside, md5.toUpper(), true},
                 {inside, QStringLiteral("00"), false},
                 {outside, md5, false},
                 {getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/../1/a.ttf"), md5, true},
                 {getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/missing.ttf"), md5, false}};
    for (const auto &c : cases) {
        const QJsonObject reply =
            call(QStringLiteral("fileExistWithMD5"),
                 {{QStringLiteral("filePath"), c.path}, {QStringLiteral("md5"), c.md5}});
        // The answer stands twice in the reply, at the top and inside "result", and both have to
        // agree.
        EXPECT_EQ(reply.value(QStringLiteral("exist")).toBool(), c.exist) << c.path.toStdString();
        EXPECT_EQ(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("exist")).toBool(),
                  c.exist);
    }
}

TEST_F(InsertTest, AStoredContextGetsTheOutcomeAndAnUnreadableOneFallsBackToThePush)
{
    // Borrows a real call id from an unrelated call, whose own reply is the first one counted for
    // that id.
    const QString id = m_transport.call(&m_runner, QStringLiteral("getConfig"), {}, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; }));
    // Built by hand under the borrowed id, it takes the place of the context that an insertion
    // carries along until its outcome is known.
    KxWebViewJSContext stored(
        QStringLiteral("{\"callId\":\"%1\",\"method\":\"insertOnlineResource\"}").arg(id));
    m_api->onPublishApplyResult({QStringLiteral("pictures"),
                                 QStringLiteral("7"),
                                 {{QStringLiteral("jsContextJsonIn"), stored.toText()}},
                                 0,
                                 {}});
    // The count goes from 1 to 2 when the outcome is sent as a reply to the stored call. The page
    // must then get no push for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 1; }));
    EXPECT_TRUE(lastPush(QStringLiteral("onPublishApplyResult")).isEmpty());

    m_api->onPublishApplyResult({QStringLiteral("pictures"),
                                 QStringLiteral("7"),
                                 {{QStringLiteral("jsContextJsonIn"), QStringLiteral("not a context")}},
                                 5,
                                 {}});
    // Text that is no context leaves no call to reply to, so the outcome is pushed. The 5 handed
    // in comes out as errorCode, and status is false because it is not 0.
    const QJsonObject pushed =
        QJsonDocument::fromJson(lastPush(QStringLiteral("onPublishApplyResult")).toUtf8())
            .object()
            .value(QStringLiteral("result"))
            .toObject();
    // The default of true makes a missing status fail the check.
    EXPECT_EQ(pushed.value(QStringLiteral("status")).toBool(true), false);
    EXPECT_EQ(pushed.value(QStringLiteral("errorCode")).toInt(), 5);
    EXPECT_EQ(pushed.value(QStringLiteral("id")).toString(), QStringLiteral("7"));
}

// Beyond the helper's size limit the file is still hashed: an existing large
// file with another checksum is no match.
TEST_F(InsertTest, ALargeFileIsHashedAndAnsweredLaterAsTheCallsResult)
{
    const QByteArray bytes(5 * 1024 * 1024 + 1, 'y');
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString path =
        writeFile(getTemplatesDir() + QStringLiteral("/fabroresourceshop/video/3/big.mp4"), bytes);
    const struct
    {
        const char *name;
        QString md5;
        bool exist;
    } cases[] = {{"SameChecksumInCapitals", md5.toUpper(), true},
                 {"OtherChecksum", QString(32, QLatin1Char('0')), false}};
    for (const auto &c : cases) {
        const QString id =
            m_transport.call(&m_runner, QStringLiteral("fileExistWithMD5"),
                             {{QStringLiteral("filePath"), path}, {QStringLiteral("md5"), c.md5}});
        // Delivered with the checksum call, a quick call is answered first: the hash runs elsewhere.
        const QString quick = m_transport.call(&m_runner, QStringLiteral("getConfig"), {}, QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; }, 20000)) << c.name;
        // Leaves time for a second answer, which the reply count below would show.
        testsupport::processEventsFor(20);
        const auto replies = m_transport.replies();
        // Gives the position of a call's reply in the order of arrival, or the size of the list if
        // there is none. A quick call without an answer therefore fails the comparison as well.
        const auto at = [&](const QString &callId) {
            return std::find_if(replies.begin(), replies.end(),
                                [&](const auto &reply) { return reply.callId == callId; }) -
                   replies.begin();
        };
        EXPECT_LT(at(quick), at(id)) << c.name;
        EXPECT_EQ(m_transport.replyCount(id), 1) << c.name << ": one answer, the stored call's";
        const QJsonObject reply = m_transport.replyTo(id).object();
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok")) << c.name;
        // The default is the opposite of what is expected, so a missing field cannot pass.
        EXPECT_EQ(reply.value(QStringLiteral("exist")).toBool(!c.exist), c.exist) << c.name;
        EXPECT_EQ(
            reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("exist")).toBool(!c.exist),
            c.exist)
            << c.name;
    }
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

TEST_F(InsertTest, ProgressOfAnUnknownIdIsIgnoredAndCancelOfItDoesNothing)
{
    // The text is a type and an id joined, the form under which downloads are known; this test
    // started none for it.
    m_api->onUpdateResDownloadProgress(QStringLiteral("pictures9"), 50);
    m_api->cancelDownload(QStringLiteral("pictures9"));
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

// A page of its own: a script object on its own transport, optionally with
// the page widget that carries the host's "klmInfo".
struct Page
{
    explicit Page(QObject *widget = nullptr)
    {
        runner.setTransport(&transport);
        api.reset(new KFabroCommonJsApi(&runner, widget));
        runner.setJsObject(api.get());
    }
    // Asks for a resource as a page does; the outcome comes as pushes.
    void insert(const QString &type, const QVariantMap &resInfo, QVariantMap args = QVariantMap())
    {
        // args brings extras such as "klmInfo"; the type and the resource replace entries of the
        // same name.
        args.insert(QStringLiteral("resType"), type);
        args.insert(QStringLiteral("resInfo"), resInfo);
        transport.call(&runner, QStringLiteral("insertOnlineResource"), args);
    }
    // The "result" of each push of `name` about the resource `id`, in order.
    QList<QJsonObject> events(const QString &name, const QString &id) const
    {
        // A push counts only if its name and the id in its result both match, so several resources
        // of one page do not mix. A matching push has to carry callstatus ok, even when what it
        // reports is an error.
        QList<QJsonObject> found;
        for (const auto &push : transport.pushes()) {
            const QJsonObject envelope = QJsonDocument::fromJson(push.text.toUtf8()).object();
            const QJsonObject result = envelope.value(QStringLiteral("result")).toObject();
            if (push.name == name && result.value(QStringLiteral("id")).toString() == id) {
                EXPECT_EQ(envelope.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
                found.append(result);
            }
        }
        return found;
    }
    // Counts the two ways an insertion ends for the page: its download failed or its apply result
    // was published. Tests wait on this sum so that an unexpected ending stops the wait and shows
    // in the checks after it, not as a time-out.
    int outcomes(const QString &id) const
    {
        return events(QStringLiteral("onDownloadError"), id).size() +
               events(QStringLiteral("onPublishApplyResult"), id).size();
    }

    // The order matters: members are destroyed from the last to the first, so the script object
    // goes before the runner and the transport it was given.
    control::RecordingJsTransport transport;
    KxWebViewJsApiRunner runner;
    std::unique_ptr<KFabroCommonJsApi> api;
};

QVariantMap info(const QString &id, const QVariantMap &more)
{
    QVariantMap map = more;
    map.insert(QStringLiteral("id"), id);
    return map;
}

// Makes a picture of 3 by 2 pixels in one colour; its bottom right pixel is at (2, 1).
QByteArray pngBytes(QRgb colour)
{
    return testsupport::pngBytes(QSize(3, 2), QColor(colour));
}

// Insertions whose files come from a loopback server through the real batch downloads.
class InsertDownloadTest : public InsertTest
{
protected:
    void SetUp() override
    {
        InsertTest::SetUp();
        ASSERT_TRUE(m_server.start());
        // Events left from an earlier test would otherwise be counted by usageReports().
        control::clearPostedEvents();
    }
    // Deferred deletes run first, while the server and the objects of the base fixture are still
    // there.
    void TearDown() override
    {
        testsupport::deliverDeferredDeletes();
        InsertTest::TearDown();
    }
    QString url(const QString &path) const { return m_server.url(path).toString(); }
    static QString shop() { return getTemplatesDir() + QStringLiteral("/fabroresourceshop/"); }
    static int usageReports()
    {
        int count = 0;
        for (const auto &event : control::postedEvents())
            count += event.name == QLatin1String("fabro_infeature_use") ? 1 : 0;
        return count;
    }

    TestHttpServer m_server;
};

// Nothing would ever answer an insertion whose download did not start: it ends
// at once with the error, and the next request of the resource is not dropped.
TEST_F(InsertDownloadTest, ADownloadThatDoesNotStartEndsTheInsertionWithTheError)
{
    // Held back for 300 ms so that the blocking download of the second case still runs when the
    // page asks.
    m_server.setResponse(QStringLiteral("/c/5.xlsx"), HttpResponse::text("chart").withDelay(300));
    // NothingToFetch has a template without an address, so no file can be downloaded and the
    // second request fails in the same way. In the other case a batch called charts5 is already
    // running into another folder. The insertion cannot use it, but once that batch is over the
    // same request goes through to an apply result.
    const struct
    {
        const char *name;
        QString type;
        QString id;
        QVariantMap resInfo;
        std::function<void()> block;   // before the insertion
        std::function<void()> unblock; // before the second request
        const char *second;            // the second request's outcome
    } cases[] = {
        {"NothingToFetch",
         QStringLiteral("smarttemplate"),
         QStringLiteral("60"),
         {{QStringLiteral("template"), QVariantMap()}},
         [] {},
         [] {},
         "onDownloadError"},
        {"AnotherResourceHoldsTheIdText",
         QStringLiteral("charts"),
         QStringLiteral("5"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/5.xlsx"))}},
         [&] {
             KFabroBatchDownloadData file;
             file.urls = QStringList{url(QStringLiteral("/c/5.xlsx"))};
             file.fileName = QStringLiteral("other.xlsx");
             ASSERT_TRUE(KFabroBatchDownloadMgr::instance()->startDownload(
                 QStringLiteral("charts"), QStringLiteral("5"), m_root.path() + QStringLiteral("/other"),
                 {file}, true, QString(), {}));
         },
         [] {
             // The batch leaves the manager when it is over, which frees the text charts5 for the
             // page's second request.
             ASSERT_TRUE(testsupport::waitUntil(
                 [] { return !KFabroBatchDownloadMgr::instance()->getBatch(QStringLiteral("charts5")); }));
         },
         "onPublishApplyResult"},
    };
    for (const auto &c : cases) {
        Page page;
        c.block();
        page.insert(c.type, info(c.id, c.resInfo));
        ASSERT_TRUE(testsupport::waitUntil([&] { return page.outcomes(c.id) > 0; })) << c.name;
        const QList<QJsonObject> errors = page.events(QStringLiteral("onDownloadError"), c.id);
        ASSERT_EQ(errors.size(), 1) << c.name;
        EXPECT_EQ(errors.first().value(QStringLiteral("resType")).toString(), c.type) << c.name;
        // No download ran, so there is no address to name: the description ends with an empty one
        // and the code is -1.
        EXPECT_EQ(errors.first().value(QStringLiteral("errorCode")).toInt(), -1) << c.name;
        EXPECT_EQ(errors.first().value(QStringLiteral("description")).toString(),
                  QStringLiteral("download not started url: "))
            << c.name;
        EXPECT_TRUE(page.events(QStringLiteral("onDownloadSuccess"), c.id).isEmpty()) << c.name;

        c.unblock();
        // Drops the pushes of the first request, so that the size of 1 expected below counts the
        // second one alone.
        page.transport.clear();
        page.insert(c.type, info(c.id, c.resInfo));
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return page.events(QLatin1String(c.second), c.id).size() == 1;
        })) << c.name
            << ": the request is not left pending";
    }
}

// The handler finds no complete resource after a download that went well: the
// page still hears that nothing was applied.
TEST_F(InsertDownloadTest, ADownloadThatLeavesNothingToApplyPublishesAFailedApply)
{
    m_server.setResponse(QStringLiteral("/s/slide.pptx"), HttpResponse::text("slide"));
    m_server.setResponse(QStringLiteral("/s/deck.pptx"), HttpResponse::text("deck"));
    const QVariantMap slide{{QStringLiteral("mb_url"), url(QStringLiteral("/s/slide.pptx"))}};
    const QVariantMap deck{{QStringLiteral("mb_url"), url(QStringLiteral("/s/deck.pptx"))}};
    // Both cases have one file to fetch, so the download starts and succeeds. The gap shows only
    // when the resource is put together: slides without a template, or a template beside a slide
    // that has no address.
    const struct
    {
        const char *name;
        QString id;
        QVariantMap resInfo;
    } cases[] = {
        {"NoTemplate", QStringLiteral("61"), {{QStringLiteral("slides"), QVariantList{slide}}}},
        {"ASlideWithoutAddress",
         QStringLiteral("62"),
         {{QStringLiteral("template"), deck}, {QStringLiteral("slides"), QVariantList{QVariantMap()}}}},
    };
    QObject widget;
    // With "klmInfo" on the widget and in the call a use could be reported, which gives the count
    // of 0 at the end its meaning.
    widget.setProperty("klmInfo", QVariantMap{{QStringLiteral("func"), QStringLiteral("fabro_infeature")}});
    for (const auto &c : cases) {
        Page page(&widget);
        page.insert(QStringLiteral("smarttemplate"), info(c.id, c.resInfo),
                    {{QStringLiteral("klmInfo"),
                      QVariantMap{{QStringLiteral("page_name"), QStringLiteral("shop")}}}});
        ASSERT_TRUE(testsupport::waitUntil([&] { return page.outcomes(c.id) > 0; }, 10000)) << c.name;
        EXPECT_EQ(page.events(QStringLiteral("onDownloadSuccess"), c.id).size(), 1) << c.name;
        EXPECT_TRUE(page.events(QStringLiteral("onDownloadError"), c.id).isEmpty()) << c.name;
        const QList<QJsonObject> applied = page.events(QStringLiteral("onPublishApplyResult"), c.id);
        ASSERT_EQ(applied.size(), 1) << c.name;
        EXPECT_EQ(applied.first().value(QStringLiteral("status")).toBool(true), false) << c.name;
        EXPECT_EQ(applied.first().value(QStringLiteral("errorCode")).toInt(), -1) << c.name;
        EXPECT_EQ(applied.first().value(QStringLiteral("resType")).toString(),
                  QStringLiteral("smarttemplate"))
            << c.name;
    }
    EXPECT_EQ(usageReports(), 0) << "nothing was applied, so nothing was used";
}

// A failed download takes away the folder the insertion made for the resource,
// when nothing else is in it, and never a folder that resources share.
TEST_F(InsertDownloadTest, AFailedDownloadRemovesOnlyTheFolderItsInsertionMade)
{
    // Every path fails, but only after 200 ms, which leaves time to change the folder while the
    // download runs.
    m_server.setHandler(
        [](const testsupport::HttpRequest &) { return HttpResponse::text("no", 404).withDelay(200); });
    const QString pictures = getTemplatesDir() + QStringLiteral("/picture_hover");
    const QString templates = getTemplatesDir() + QStringLiteral("/zolqassist/onlinetemplates/online");
    const QString chartsFolder = shop() + QStringLiteral("charts");
    // Charts have a folder per id: 21 is removed because the insertion made it, 22 stays because
    // it was there before, and 23 stays because a file was written into it. Case 24 looks at the
    // charts folder above them. Pictures, icons and online templates share one folder per kind,
    // which stays even when this very insertion made it.
    const struct
    {
        const char *name;
        QString type;
        QString id;
        QVariantMap resInfo;
        QString folder; // after the failure
        bool kept;
        std::function<void()> before;       // before the insertion
        std::function<void()> whileRunning; // while its download runs
    } cases[] = {
        {"OwnFolderItMade",
         QStringLiteral("charts"),
         QStringLiteral("21"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/21.xlsx"))}},
         chartsFolder + QStringLiteral("/21"),
         false,
         [] {},
         [] {}},
        {"OwnFolderThatWasThere",
         QStringLiteral("charts"),
         QStringLiteral("22"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/22.xlsx"))}},
         chartsFolder + QStringLiteral("/22"),
         true,
         [&] { ASSERT_TRUE(QDir().mkpath(chartsFolder + QStringLiteral("/22"))); },
         [] {}},
        {"OwnFolderSomeoneWroteInto",
         QStringLiteral("charts"),
         QStringLiteral("23"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/23.xlsx"))}},
         chartsFolder + QStringLiteral("/23"),
         true,
         [] {},
         [&] {
             // Once the insertion made the folder and its download runs.
             ASSERT_TRUE(testsupport::waitUntil([] {
                 return KFabroBatchDownloadMgr::instance()->getBatch(QStringLiteral("charts23")) != nullptr;
             }));
             // writeFile() makes missing folders itself. Called before the insertion made this
             // one, it would turn the case into that of a folder that was already there.
             writeFile(chartsFolder + QStringLiteral("/23/notes.txt"), "mine");
         }},
        {"TheTypesFolder",
         QStringLiteral("charts"),
         QStringLiteral("24"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/24.xlsx"))}},
         chartsFolder,
         true,
         [] {},
         [] {}},
        {"ThePictureCache",
         QStringLiteral("pictures"),
         QStringLiteral("25"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/p/25.png"))}},
         pictures,
         true,
         [&] { ASSERT_FALSE(QFileInfo::exists(pictures)) << "made by this insertion"; },
         [] {}},
        {"TheIconCache",
         QStringLiteral("icons"),
         QStringLiteral("26"),
         {{QStringLiteral("resourceUrl"), url(QStringLiteral("/i/26.svg"))}},
         shop() + QStringLiteral("icons"),
         true,
         [&] { ASSERT_FALSE(QFileInfo::exists(shop() + QStringLiteral("icons"))); },
         [] {}},
        {"TheOnlineTemplates",
         QStringLiteral("smarttemplate"),
         QStringLiteral("27"),
         {{QStringLiteral("template"),
           QVariantMap{{QStringLiteral("mb_url"), url(QStringLiteral("/s/27.pptx"))}}}},
         templates,
         true,
         [&] { ASSERT_FALSE(QFileInfo::exists(templates)); },
         [] {}},
    };
    for (const auto &c : cases) {
        Page page;
        // The order is the point: before() prepares the folder, insert() makes or finds it, and
        // whileRunning() acts before the 404 arrives.
        c.before();
        page.insert(c.type, info(c.id, c.resInfo));
        c.whileRunning();
        ASSERT_TRUE(testsupport::waitUntil([&] { return page.outcomes(c.id) > 0; }, 10000)) << c.name;
        ASSERT_EQ(page.events(QStringLiteral("onDownloadError"), c.id).size(), 1) << c.name;
        // isDir() is false for a path that does not exist, so one comparison serves both results.
        EXPECT_EQ(QFileInfo(c.folder).isDir(), c.kept) << c.name;
    }
    EXPECT_TRUE(QFileInfo(chartsFolder + QStringLiteral("/23/notes.txt")).isFile());
}

// Two pages that ask for the same resource share one download; the page that
// joined it hears its events as the page that started it does.
TEST_F(InsertDownloadTest, APageThatJoinsARunningDownloadHearsItsEvents)
{
    // The delay keeps the download open until the second page has asked.
    m_server.setResponse(QStringLiteral("/c/40.xlsx"),
                         HttpResponse::text(QByteArray(200000, 'c')).withDelay(300));
    const QVariantMap resInfo =
        info(QStringLiteral("40"), {{QStringLiteral("resourceUrl"), url(QStringLiteral("/c/40.xlsx"))}});
    Page first;
    Page joining;
    first.insert(QStringLiteral("charts"), resInfo);
    // The batch has to exist before the second page asks, or there would be nothing to join.
    ASSERT_TRUE(testsupport::waitUntil(
        [] { return KFabroBatchDownloadMgr::instance()->getBatch(QStringLiteral("charts40")) != nullptr; }));
    joining.insert(QStringLiteral("charts"), resInfo);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return first.outcomes(QStringLiteral("40")) > 0 && joining.outcomes(QStringLiteral("40")) > 0;
        },
        10000));
    // Gives surplus events time to arrive, so that the sizes of 1 below mean exactly once.
    testsupport::processEventsFor(50);
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/c/40.xlsx")), 1) << "one download serves both pages";
    for (const Page *page : {&first, &joining}) {
        const char *name = page == &first ? "first" : "joining";
        EXPECT_TRUE(page->events(QStringLiteral("onDownloadError"), QStringLiteral("40")).isEmpty()) << name;
        EXPECT_EQ(page->events(QStringLiteral("onDownloadSuccess"), QStringLiteral("40")).size(), 1) << name;
        // Checks that one apply result arrives, not that the apply worked, as this test opens no
        // document.
        EXPECT_EQ(page->events(QStringLiteral("onPublishApplyResult"), QStringLiteral("40")).size(), 1)
            << name;
        const QList<QJsonObject> progress =
            page->events(QStringLiteral("onDownloadProgress"), QStringLiteral("40"));
        ASSERT_FALSE(progress.isEmpty()) << name;
        EXPECT_EQ(progress.last().value(QStringLiteral("percent")).toInt(), 100) << name;
        EXPECT_EQ(progress.last().value(QStringLiteral("resType")).toString(), QStringLiteral("charts"))
            << name;
    }
    // Equal counts show that the joining page missed no progress step, the early ones included.
    EXPECT_EQ(first.events(QStringLiteral("onDownloadProgress"), QStringLiteral("40")).size(),
              joining.events(QStringLiteral("onDownloadProgress"), QStringLiteral("40")).size());
}

// The main road: a picture downloaded, applied by the core library to the
// slide, its outcome published and its use reported; the same picture again
// applies from the cache.
TEST_F(InsertDownloadTest, ADownloadedPictureIsAppliedPublishedAndReported)
{
    // The application name, the frameworks folder and the current window belong to the whole
    // process; running in a process of its own keeps them away from the other tests.
    testsupport::inOwnProcess([&] {
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        KxDocument *document = control::openDocument(QStringLiteral("deck.pptx"));
        ASSERT_NE(document, nullptr);
        // Gives the picture a slide to land on; shapes(0) below reads this first slide.
        document->addSlide();
        KxMainWindow window;
        control::setCurrentMainWindow(&window);
        m_server.setResponse(QStringLiteral("/p/blue.png"), HttpResponse::text(pngBytes(qRgb(0, 0, 255))));

        QObject widget;
        // func and host_only stand only in the host's map and page_name in both, so the report can
        // show how the two maps are merged.
        widget.setProperty("klmInfo", QVariantMap{{QStringLiteral("func"), QStringLiteral("fabro_infeature")},
                                                  {QStringLiteral("host_only"), QStringLiteral("h")},
                                                  {QStringLiteral("page_name"), QStringLiteral("hostpage")}});
        Page page(&widget);
        const QVariantMap klm{{QStringLiteral("page_name"), QStringLiteral("shop")},
                              {QStringLiteral("module_name"), QStringLiteral("pic")},
                              {QStringLiteral("element_name"), QStringLiteral("blue")},
                              {QStringLiteral("element_type"), QStringLiteral("card")}};
        const QVariantMap resInfo =
            info(QStringLiteral("31"), {{QStringLiteral("resourceUrl"), url(QStringLiteral("/p/blue.png"))}});
        // Round 1 downloads the picture and round 2 finds it in the cache. Both end in an apply
        // result and add a shape, so after round 2 there are two outcomes and two shapes, but
        // still one request at the server.
        for (int round = 1; round <= 2; ++round) {
            page.insert(QStringLiteral("pictures"), resInfo, {{QStringLiteral("klmInfo"), klm}});
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return page.outcomes(QStringLiteral("31")) == round; }, 10000))
                << round;
            const QJsonObject applied =
                page.events(QStringLiteral("onPublishApplyResult"), QStringLiteral("31")).last();
            EXPECT_EQ(applied.value(QStringLiteral("status")).toBool(false), true) << round;
            EXPECT_EQ(applied.value(QStringLiteral("errorCode")).toInt(-1), 0) << round;
            EXPECT_EQ(applied.value(QStringLiteral("resType")).toString(), QStringLiteral("pictures"))
                << round;
            const QList<KxShapePtr> shapes = document->shapes(0);
            ASSERT_EQ(shapes.size(), round);
            // Reads the bottom right pixel of the 3 by 2 picture, which shows that the newest
            // shape holds the image that was served.
            EXPECT_EQ(shapes.last()->picture.image().pixel(2, 1), qRgb(0, 0, 255)) << round;
        }
        EXPECT_EQ(m_server.requestCount(QStringLiteral("/p/blue.png")), 1)
            << "the second one comes from the cache";
        // The round from the cache has no download and therefore pushes no onDownloadSuccess.
        EXPECT_EQ(page.events(QStringLiteral("onDownloadSuccess"), QStringLiteral("31")).size(), 1);
        EXPECT_TRUE(page.events(QStringLiteral("onDownloadError"), QStringLiteral("31")).isEmpty());

        QList<control::PostedEvent> reports;
        for (const auto &event : control::postedEvents()) {
            if (event.name == QLatin1String("fabro_infeature_use"))
                reports.append(event);
        }
        ASSERT_EQ(reports.size(), 2) << "one per apply";
        const QHash<QString, QString> fields = reports.first().params;
        EXPECT_EQ(fields.value(QStringLiteral("error_code")), QStringLiteral("0"));
        // Built from the merged maps as func.page_name.module_name.element_name[element_type].
        // func comes from the host's widget, the other four from the page's call.
        EXPECT_EQ(fields.value(QStringLiteral("klm")).toStdString(), "fabro_infeature.shop.pic.blue[card]");
        EXPECT_EQ(fields.value(QStringLiteral("host_only")), QStringLiteral("h"));
        EXPECT_EQ(fields.value(QStringLiteral("page_name")), QStringLiteral("shop"))
            << "the page's value wins";
        // window is a local object, so the host's pointer to it is cleared before it is destroyed.
        control::setCurrentMainWindow(nullptr);
    });
}

} // namespace
