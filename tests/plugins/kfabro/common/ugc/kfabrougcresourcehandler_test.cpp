// The pages' sub-handler "common.ugcresource" with a script object of the
// tests that records what is pushed to the page.
#include "ugctestsupport.h"

#include <kfabrocommonjsapi.h>
#include <kfabrougcresourcehandler.h>
#include <kxcloudfileproxyex.h>
#include <kxwebviewasynjsobject.h>
#include <kxwebviewjscontext.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>

namespace control = khost::control;
using namespace ugctest;
using testsupport::waitUntil;

namespace {

// The handler under test reports to this object instead of a real script engine. Each call is
// kept, so a test can read back what the page would have received, by callback name and in order
// of arrival.
class RecordingPage : public KxWebViewAsynJSObject
{
public:
    RecordingPage() : KxWebViewAsynJSObject(nullptr) {}
    // The text is parsed before it is stored, so the tests compare JSON values and do not depend
    // on key order or spacing. The last argument is ignored.
    void callbackToJS(const QString &name, const QString &jsonText, bool) override
    {
        pushes.append({name, jsonOf(jsonText.toUtf8())});
    }
    // The result keeps arrival order, so index 0 is the earliest push with that name.
    // waitForCallback relies on this to pick the n-th answer.
    QList<QJsonObject> pushed(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const auto &push : pushes)
            if (push.first == name)
                found.append(push.second);
        return found;
    }
    // One list for all names, in order of arrival. This lets a test note the size and later look
    // at everything pushed after that point, whatever its name.
    QList<QPair<QString, QJsonObject>> pushes;
};

// Builds the JSON text of a page's call and wraps it in a context. The default callback name "cb"
// is the one waitForCallback looks for, so a test that passes another name has to read the pushes
// itself.
KxWebViewJSContext call(const QString &method, const QVariantMap &params, const QString &callback = QStringLiteral("cb"))
{
    const QJsonObject text{{"callId", "1"},
                           {"method", QStringLiteral("common.ugcresource.") + method},
                           {"params", QJsonObject::fromVariantMap(params)},
                           {"callback", callback}};
    return KxWebViewJSContext(QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Compact)));
}

QVariantMap resInfo(const QVariantMap &extra = {})
{
    QVariantMap info{{"resType", "pictures"}, {"appType", "zolq"}};
    // The extras are inserted after the defaults, and insert replaces an existing key. So
    // resInfo({{"resType", "table"}}) gives resType "table" with appType still "zolq", while a new
    // key such as localFilePath is simply added.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        info.insert(it.key(), it.value());
    return {{"resInfo", info}};
}

class UgcHandlerTest : public ::testing::Test
{
protected:
    // Starts each test from a clean host state, with the application object created before
    // anything that needs an event loop and the user signed in before the handler exists.
    void SetUp() override
    {
        control::resetHostState();
        app.reset(new KCoreApplication);
        world.start();
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        page = new RecordingPage;
        handler = new KFabroUgcResourceHandler(page, page);
    }
    void TearDown() override
    {
        // The chooser is set on the class, not on one handler, so it would outlive the test. The
        // lambdas capture the test's locals by reference, and these are gone once the test body
        // has returned.
        KFabroUgcResourceHandler::setFileChooser({});
        // The page goes while the application still exists. Pending events and deferred deletes
        // are then run before app.reset(), because they need the application's event handling.
        delete page.data();
        testsupport::processEventsFor(50);
        testsupport::deliverDeferredDeletes();
        app.reset();
    }
    // Returns the full path of a file below the test's temporary root. The QFile closes when the
    // function returns, so the content is on disk before the caller uses the path. An existing
    // file with that name is overwritten.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = root.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // The callback's pushes, waited for.
    QJsonObject waitForCallback(int count = 1)
    {
        // The count covers the whole test, not the time since the last wait, so a test's second
        // answer needs waitForCallback(2). After a timeout value() returns an empty object instead
        // of reading past the end, and the test goes on with a recorded failure.
        EXPECT_TRUE(waitUntil([&] { return page->pushed(QStringLiteral("cb")).size() >= count; }, 15000));
        return page->pushed(QStringLiteral("cb")).value(count - 1);
    }

    testsupport::TemporaryRoot root;
    std::unique_ptr<KCoreApplication> app;
    UgcWorld world;
    QPointer<RecordingPage> page;
    // A guarded pointer, because one test deletes the handler inside the file chooser and TearDown
    // must not depend on it still being there.
    QPointer<KFabroUgcResourceHandler> handler;
};

TEST_F(UgcHandlerTest, TheDialogIsAsked_OnceWhileItIsOpen)
{
    QStringList asked;
    KxWebViewJSContext second;
    // The chooser runs inside uploadUgcResource, so the nested call below reaches the handler
    // while the outer call is still on the stack.
    KFabroUgcResourceHandler::setFileChooser([&](const QString &title, const QString &, const QString &filter) {
        asked.append(title + QLatin1Char('|') + filter);
        // The page calls again while the dialog is open.
        second = call(QStringLiteral("uploadUgcResource"), resInfo());
        handler->uploadUgcResource(second);
        return QString();
    });
    KxWebViewJSContext first = call(QStringLiteral("uploadUgcResource"), resInfo());
    handler->uploadUgcResource(first);
    // A single entry shows that the nested call opened no second dialog. That call is answered
    // with an error, while the outer one still completes normally.
    EXPECT_EQ(asked, QStringList{QStringLiteral("selectPicture|Picture (*.jpg *.png *.gif)")});
    EXPECT_EQ(second.reply().value("callstatus").toString(), QStringLiteral("error"));
    EXPECT_EQ(first.reply().value("callstatus").toString(), QStringLiteral("ok"));
    EXPECT_EQ(first.reply().value("errormsg").toString(), QStringLiteral("success"));
    // The empty path returned by the chooser counts as a cancel by the user. The call itself is
    // "ok" and the cancel is told by code 1, readable in the reply without waiting for a push.
    EXPECT_EQ(first.reply().value("result").toObject(), (QJsonObject{{"code", 1}, {"codeMsg", "user_cancel"}}));

    // A kind without extensions filters on an empty one.
    asked.clear();
    KFabroUgcResourceHandler::setFileChooser([&](const QString &title, const QString &, const QString &filter) {
        asked.append(title + QLatin1Char('|') + filter);
        return QString();
    });
    // This call also shows that a finished dialog no longer blocks the next one: the same handler
    // asks again.
    KxWebViewJSContext table = call(QStringLiteral("uploadUgcResource"), resInfo({{"resType", "table"}}));
    handler->uploadUgcResource(table);
    EXPECT_EQ(asked, QStringList{QStringLiteral("selectTable|Table (*.)")});
}

TEST_F(UgcHandlerTest, AHandlerGoneDuringTheDialogAnswersNothing)
{
    KFabroUgcResourceHandler::setFileChooser([&](const QString &, const QString &, const QString &) {
        // The handler is destroyed while its own uploadUgcResource is waiting for the chooser. A
        // usable path is still returned, so silence can't be explained by a cancelled dialog.
        delete handler.data();
        return writeFile(QStringLiteral("p.png"), "p");
    });
    KxWebViewJSContext context = call(QStringLiteral("uploadUgcResource"), resInfo());
    handler->uploadUgcResource(context);
    // Leaves time for a late push to arrive, since the absence of one is what is being tested.
    testsupport::processEventsFor(200);
    EXPECT_TRUE(page->pushes.isEmpty());
    EXPECT_FALSE(context.reply().contains("result"));
}

TEST_F(UgcHandlerTest, AServiceGoneDuringTheDialogAnswersNothing)
{
    KFabroUgcResourceHandler::setFileChooser([&](const QString &, const QString &, const QString &) {
        // Here the service goes and the handler stays. The handler has to notice this after the
        // chooser returns, and ends the call without a result.
        delete handler->service();
        return writeFile(QStringLiteral("p.png"), "p");
    });
    KxWebViewJSContext context = call(QStringLiteral("uploadUgcResource"), resInfo());
    handler->uploadUgcResource(context);
    testsupport::processEventsFor(200);
    EXPECT_TRUE(page->pushes.isEmpty());
    EXPECT_FALSE(context.reply().contains("result"));
    // Confirms that the silence came from the missing service and not from a deleted handler.
    ASSERT_TRUE(handler);
}

TEST_F(UgcHandlerTest, AChosenFileOfAnotherFormatEndsWithCode10)
{
    const QString bmp = writeFile(QStringLiteral("p.bmp"), "bmp");
    // A chooser can return a file outside the filter it was given, so the filter alone does not
    // settle the format.
    KFabroUgcResourceHandler::setFileChooser([&](const QString &, const QString &, const QString &) { return bmp; });
    KxWebViewJSContext context = call(QStringLiteral("uploadUgcResource"), resInfo());
    handler->uploadUgcResource(context);
    const QJsonObject started = waitForCallback();
    // The call first succeeds with code 0 and a task id. The format is refused later, inside the
    // task, and reaches the page as a separate error push with the same id.
    EXPECT_EQ(started.value("result").toObject().value("code").toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return !page->pushed(QStringLiteral("onUploadUgcResourceError")).isEmpty(); }));
    const QJsonObject error = page->pushed(QStringLiteral("onUploadUgcResourceError"))[0];
    EXPECT_EQ(error.value("data").toObject().value("errorCode").toInt(), 10);
    EXPECT_EQ(error.value("taskId").toString(), started.value("result").toObject().value("taskId").toString());
    // The refusal comes before any upload request is sent.
    EXPECT_EQ(world.uploadRequests().size(), 0);
}

TEST_F(UgcHandlerTest, TheStorageTestsBeforeAnyTask)
{
    const QString small = writeFile(QStringLiteral("s.png"), QByteArray(100, 's'));
    const QString big = root.path() + QStringLiteral("/big.png");
    {
        QFile file(big);
        // Resizing gives the file its length without writing the data. 0x80000000 is 2147483648
        // bytes, exactly 2 GiB.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(0x80000000LL));
    }
    struct Case
    {
        const char *name;
        QString path;
        qint64 total;
        int code;
    };
    // A file of 100 bytes with 100 bytes of space is refused, so a file must be smaller than the
    // space. A missing file with a total of 0 also gives 2: the space test answers before the
    // absence of the file matters. The last case has 8 GiB of space, so its code 3 comes from the
    // file's own size.
    const Case cases[] = {{"exactly the free space", small, 100, 2},
                          {"a missing file with no space", root.path() + "/none.png", 0, 2},
                          {"2 GiB", big, 8LL << 30, 3}};
    int pushes = 0;
    for (const Case &c : cases) {
        control::hoovSetTotalSize(QStringLiteral("u1"), c.total);
        KxWebViewJSContext context = call(QStringLiteral("uploadUgcResource"), resInfo({{"localFilePath", c.path}}));
        handler->uploadUgcResource(context);
        // The pushes of earlier cases stay in the list, so the expected count grows by one per
        // case.
        const QJsonObject answer = waitForCallback(++pushes);
        EXPECT_EQ(answer.value("errormsg").toString(), QStringLiteral("error")) << c.name;
        EXPECT_EQ(answer.value("result").toObject().value("code").toInt(), c.code) << c.name;
    }
    // No progress push has been recorded for any of the three cases.
    EXPECT_TRUE(page->pushed(QStringLiteral("onUploadUgcResourceProgress")).isEmpty());
}

TEST_F(UgcHandlerTest, ForbiddenWorkspaceAnswers12AndTheForbidQuery)
{
    // The viewStatus value is JSON text inside a string, so it has to be parsed a second time to
    // find "ip_forbidden".
    control::hoovSetWorkspaces(QString(), {QVariantMap{{"id", "0"},
                                                       {"status", "active"},
                                                       {"extraParam", QVariantMap{{"viewStatus", "[{\"status\":\"ip_forbidden\"}]"}}}}});
    KxWebViewJSContext forbid = call(QStringLiteral("isPersonalWorkspaceForbid"), {});
    handler->isPersonalWorkspaceForbid(forbid);
    EXPECT_EQ(waitForCallback().value("result").toObject(), (QJsonObject{{"forbid", true}}));
    KxWebViewJSContext context =
        call(QStringLiteral("uploadUgcResource"), resInfo({{"localFilePath", writeFile(QStringLiteral("p.png"), "p")}}));
    handler->uploadUgcResource(context);
    // The file exists and is tiny, so the code 12 is due to the workspace state.
    EXPECT_EQ(waitForCallback(2).value("result").toObject().value("code").toInt(), 12);

    KxWebViewJSContext space = call(QStringLiteral("getCloudSpaceInfo"), {});
    handler->getCloudSpaceInfo(space);
    const QJsonObject sizes = waitForCallback(3).value("result").toObject();
    // The space query still answers while the workspace is forbidden. The total is 1 GiB,
    // 1073741824 bytes, compared as a double because that is how JSON numbers are read here.
    EXPECT_EQ(sizes.value("total").toDouble(), double(1LL << 30));
    EXPECT_TRUE(sizes.contains("used"));
}

TEST_F(UgcHandlerTest, TaskIdsCountAndACancelAnswersOnce)
{
    const QString picture = root.path() + QStringLiteral("/p.png");
    // A real image is written, so both tasks get through to the upload request that the test waits
    // for.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture, "PNG"));
    // Both uploads wait at the upload request; the second then fails (an answer without data).
    world.tools.setHandler([](const HttpRequest &) { return HttpResponse::text("{}").withDelay(1500); });
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        KxWebViewJSContext context = call(QStringLiteral("uploadUgcResource"), resInfo({{"localFilePath", picture}}));
        handler->uploadUgcResource(context);
        ids.append(waitForCallback(i + 1).value("result").toObject().value("taskId").toString());
    }
    ASSERT_EQ(ids.size(), 2);
    // Both requests must have arrived before the cancel, so that it hits a task with work under
    // way. The delay of 1500 ms holds the answers back meanwhile.
    ASSERT_TRUE(waitUntil([&] { return world.tools.requestCount() == 2; }));
    bool ok = false;
    // The id travels as decimal text. It must parse and be above 0, and the next task's id is one
    // higher.
    EXPECT_GT(ids[0].toULongLong(&ok), 0u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ids[1].toULongLong(), ids[0].toULongLong() + 1);

    KxWebViewJSContext cancel = call(QStringLiteral("cancelUgcTask"), {{"taskId", ids[0]}});
    handler->cancelUgcTask(cancel);
    // Pushes from this index on came after the cancel call returned. The loop further down checks
    // that none of them carries the cancelled id.
    const int pushesAtCancel = page->pushes.size();
    EXPECT_EQ(cancel.reply().value("result").toObject(), (QJsonObject{{"code", 0}, {"codeMsg", "success"}}));
    KxWebViewJSContext again = call(QStringLiteral("cancelUgcTask"), {{"taskId", ids[0]}});
    handler->cancelUgcTask(again);
    // The first cancel removed the id, so the second one finds nothing and answers 8. A missing
    // taskId is a different case: it is reported as invalid input through errormsg.
    EXPECT_EQ(again.reply().value("result").toObject(), (QJsonObject{{"code", 8}, {"codeMsg", "task_id_not_found"}}));
    KxWebViewJSContext none = call(QStringLiteral("cancelUgcTask"), {});
    handler->cancelUgcTask(none);
    EXPECT_EQ(none.reply().value("errormsg").toString(), QStringLiteral("input json invalid. taskId."));

    // The other task ends with its error; its id then answers 8 as well.
    ASSERT_TRUE(waitUntil([&] { return !page->pushed(QStringLiteral("onUploadUgcResourceError")).isEmpty(); }, 20000));
    for (const QJsonObject &event : page->pushed(QStringLiteral("onUploadUgcResourceError")))
        EXPECT_EQ(event.value("taskId").toString(), ids[1]);
    for (int i = pushesAtCancel; i < page->pushes.size(); ++i)
        EXPECT_NE(page->pushes[i].second.value("taskId").toString(), ids[0])
            << "nothing of a cancelled task reaches the page: " << page->pushes[i].first.toStdString();
    KxWebViewJSContext late = call(QStringLiteral("cancelUgcTask"), {{"taskId", ids[1]}});
    handler->cancelUgcTask(late);
    EXPECT_EQ(late.reply().value("result").toObject().value("code").toInt(), 8);
}

TEST_F(UgcHandlerTest, ArgumentChecks)
{
    struct Case
    {
        const char *method;
        QVariantMap params;
        QString message;
    };
    const QString ids = QStringLiteral("input json invalid. resInfo.id/name/cloudFileId could not be empty.");
    // The first two cases replace a default with a refused value, and an empty appType counts as
    // refused. The insert lacks cloudFileId and the delete lacks name, and both give the same
    // message, which names all three fields.
    const Case cases[] = {
        {"uploadUgcResource", resInfo({{"resType", "icon"}}), QStringLiteral("input json invalid. resInfo.resType.")},
        {"uploadUgcResource", resInfo({{"appType", ""}}), QStringLiteral("input json invalid. resInfo.appType.")},
        {"insertUgcResource", resInfo({{"id", "1"}, {"name", "n"}}), ids},
        {"deleteUgcResource", resInfo({{"id", "1"}, {"cloudFileId", "2"}}), ids},
    };
    for (const Case &c : cases) {
        KxWebViewJSContext context = call(QLatin1String(c.method), c.params);
        // The method is looked up by its name, so it must be known to Qt's meta-object system. The
        // direct connection runs it before invokeMethod returns, so the reply can be checked on
        // the next lines and the reference to the local context stays valid.
        QMetaObject::invokeMethod(handler.data(), c.method, Qt::DirectConnection,
                                  Q_ARG(KxWebViewJSContext &, context));
        EXPECT_EQ(context.reply().value("callstatus").toString(), QStringLiteral("error")) << c.method;
        EXPECT_EQ(context.reply().value("errormsg").toString(), c.message) << c.method;
    }
}

TEST_F(UgcHandlerTest, AnInsertionFailureNamesItsTaskAndCode)
{
    // The request for the file's address fails with status 500, so the insertion starts and gets
    // its task id before it breaks.
    world.tools.setResponse(QLatin1String(kFileUrlPath), HttpResponse::text("no", 500));
    KxWebViewJSContext context = call(QStringLiteral("insertUgcResource"),
                                      resInfo({{"id", "r1"}, {"name", "n.png"}, {"cloudFileId", "77"}, {"errorCode", 65536}}));
    handler->insertUgcResource(context);
    const QString taskId = context.reply().value("result").toObject().value("taskId").toString();
    EXPECT_FALSE(taskId.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !page->pushed(QStringLiteral("onDownloadError")).isEmpty(); }));
    const QJsonObject result = page->pushed(QStringLiteral("onDownloadError"))[0].value("result").toObject();
    EXPECT_EQ(result.value("taskId").toString(), taskId);
    EXPECT_EQ(result.value("id").toString(), QStringLiteral("r1"));
    EXPECT_EQ(result.value("resType").toString(), QStringLiteral("pictures"));
    // The page passed 65536 as errorCode, yet the push carries 4: the code comes from the failure
    // and not from the caller's input.
    EXPECT_EQ(result.value("errorCode").toInt(), 4);
}

// A page may neither redirect uploads nor read the storage's signing secret.
TEST(UgcSettings, PagesNeitherReadNorWriteTheUploadAddressesAndTheStorageSecret)
{
    for (const char *key : {"toolsApiBaseUrl", "commonApiBaseUrl", "jy3ApiHost", "jy3Endpoint", "jy3SignSecret"}) {
        EXPECT_TRUE(KFabroCommonJsApi::settingsKeyIsProtected(QStringLiteral("kfabrocommon"), QLatin1String(key))) << key;
        // The group is matched regardless of upper or lower case and of a trailing slash, so
        // another spelling of it is protected as well.
        EXPECT_TRUE(KFabroCommonJsApi::settingsKeyIsProtected(QStringLiteral("KFABROCOMMON/"), QLatin1String(key))) << key;
    }
}

} // namespace
