// A page of ours in the host's real web view uploads a picture through the
// pages' script object ("common.ugcresource"): the loopback servers of the
// test end up holding the file, its thumbnail and the library record, and the
// page hears the progress and the library's id.
#include "ugctestsupport.h"
#include "webviewtestpage.h"

#include "kfabrocommonjsapi.h"

#include <kfabrolog.h>

#include <khost/webviewprocess.h>
#include <kxwebviewcontainer.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QUrlQuery>

namespace control = khost::control;
using namespace ugctest;
using testsupport::waitUntil;

// C linkage keeps this symbol's name unmangled, so whatever calls it must find it under exactly
// this spelling.
extern "C" void kfabroTestBeforeApplication()
{
    khost::webview::prepareProcess();
}

namespace {

class UgcPageTest : public webviewtest::PageTest
{
protected:
    UgcPageTest() : PageTest(QStringLiteral(KFABRO_UGC_TEST_PAGES)) {}

    // The order matters: the host state is reset before the application object exists, and the
    // script object needs the container that the base class has made by then.
    void SetUp() override
    {
        control::resetHostState();
        app.reset(new KCoreApplication);
        PageTest::SetUp();
        // A fatal assertion inside a called function ends just that function, so each step that
        // can fail is followed by this check. Without it the next lines would use a container or
        // servers that never came up.
        if (HasFatalFailure())
            return;
        world.start();
        if (HasFatalFailure())
            return;
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        api = new KFabroCommonJsApi(container->runner(), nullptr);
        container->runner()->setJsObject(api);
        api->init();
    }
    // Runs against the order of SetUp. The script object goes while the container whose runner it
    // was given still stands, pending deletes are delivered next, and the application goes last
    // because Qt objects may still need it.
    void TearDown() override
    {
        // The guarded pointer is null when SetUp returned early or something else has deleted the
        // object already, and deleting null does nothing.
        delete api.data();
        PageTest::TearDown();
        testsupport::deliverDeferredDeletes();
        KFabroLog::releaseInstance();
        app.reset();
    }
    // A name the page never recorded gives an empty array, not an error, so the tests check the
    // size before they index.
    QJsonArray pushes(const QString &name) { return results().value("pushes").toObject().value(name).toArray(); }
    // True means that the page loaded and set "done" within a minute, not that the upload
    // succeeded: the test of the failing library step expects true here as well.
    bool upload(const QString &file)
    {
        QUrl url(allowed + QStringLiteral("/upload.html"));
        url.setQuery(QUrlQuery{{QStringLiteral("file"), file}});
        return open(url.toString()) && waitUntil([this] { return results().value("done").toBool(); }, 60000);
    }

    std::unique_ptr<KCoreApplication> app;
    UgcWorld world;
    QPointer<KFabroCommonJsApi> api;
};

TEST_F(UgcPageTest, APageUploadsAPictureWithItsThumbnail)
{
    const QString path = root.path() + QStringLiteral("/Harbour.png");
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(path, "PNG"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read back after saving because the transfer is compared with the encoded PNG,
    // not with the pixels.
    const QByteArray bytes = file.readAll();

    ASSERT_TRUE(upload(path));
    const QJsonArray started = pushes(QStringLiteral("onUploadStarted"));
    ASSERT_EQ(started.size(), 1);
    const QJsonObject startResult = started[0].toObject().value("result").toObject();
    EXPECT_EQ(startResult.value("codeMsg").toString(), QStringLiteral("success"));
    const QString taskId = startResult.value("taskId").toString();
    EXPECT_FALSE(taskId.isEmpty());

    const QJsonArray progress = pushes(QStringLiteral("onUploadUgcResourceProgress"));
    ASSERT_FALSE(progress.isEmpty());
    // Starting at -1 lets a first event of 0 pass. Equal neighbours are allowed, a step back is
    // not, and the final value has to be 100.
    int last = -1;
    for (const QJsonValue &event : progress) {
        EXPECT_EQ(event.toObject().value("taskId").toString(), taskId);
        const int percent = event.toObject().value("progress").toInt();
        EXPECT_GE(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);

    const QJsonArray success = pushes(QStringLiteral("onUploadUgcResourceSuccess"));
    ASSERT_EQ(success.size(), 1) << QJsonDocument(results()).toJson().toStdString();
    const QJsonObject data = success[0].toObject().value("data").toObject();
    EXPECT_EQ(data.value("id").toString(), QStringLiteral("42"));
    EXPECT_EQ(data.value("cloudFileId").toString(), QStringLiteral("9001"));
    EXPECT_EQ(data.value("name").toString(), QStringLiteral("Harbour.png"));
    EXPECT_EQ(data.value("resType").toString(), QStringLiteral("pictures"));
    ASSERT_EQ(data.value("previewCdnLinks").toArray().size(), 1);
    EXPECT_TRUE(pushes(QStringLiteral("onUploadUgcResourceError")).isEmpty());

    // The servers hold the file, the thumbnail and the record.
    const auto transfers = world.transfer.requests(QStringLiteral("/put"));
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].body, bytes);
    const auto puts = world.objectPuts();
    ASSERT_EQ(puts.size(), 1);
    // The longer side is brought down to 800 and the other follows: 1000 by 500 becomes 800 by
    // 400.
    EXPECT_EQ(QImage::fromData(puts[0].body, "PNG").size(), QSize(800, 400));
    const auto adds = world.library.requests(QLatin1String(kAddPath));
    ASSERT_EQ(adds.size(), 1);
    const QJsonObject meta = QJsonDocument::fromJson(adds[0].body).array().at(0).toObject().value("meta").toObject();
    EXPECT_EQ(meta.value("file_id").toString(), QStringLiteral("9001"));
    EXPECT_EQ(meta.value("thumb_big_url").toString(), data.value("previewCdnLinks").toArray().at(0).toString());
}

TEST_F(UgcPageTest, AFailedLibraryStepTellsThePageAndLeavesNoCloudFile)
{
    // Has to be in place before the page opens, since the page starts the upload by itself.
    world.library.setResponse(QLatin1String(kAddPath), HttpResponse::json({{"result", "busy"}}));
    const QString path = root.path() + QStringLiteral("/p.png");
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path, "PNG"));
    ASSERT_TRUE(upload(path));
    const QJsonArray errors = pushes(QStringLiteral("onUploadUgcResourceError"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject().value("data").toObject().value("errorCode").toInt(), 6);
    // The page can hear of the error before the delete request reaches the server, hence the wait
    // instead of a direct count.
    ASSERT_TRUE(waitUntil([&] { return world.tools.requestCount(QLatin1String(kDeletePath)) == 1; }));
    EXPECT_EQ(jsonOf(world.tools.requests(QLatin1String(kDeletePath))[0].body).value("file_id").toInt(), 9001);
}

} // namespace
