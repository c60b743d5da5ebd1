// The upload service's tasks and actions against the loopback world: the
// local checks and previews, the cloud upload with its rollback, the
// thumbnails on the object storage, the library record, download and removal.
#include "ugctestsupport.h"

#include <kugcasyncactions.h>
#include <kugccloudactions.h>
#include <kxcloudfileproxyex.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QRegularExpression>

#include <unistd.h>

namespace control = khost::control;
using namespace ugctest;
using testsupport::waitUntil;

namespace {

// The data contains zero bytes, so a plain conversion from a C string would cut it short. The
// cases pass sizeof - 1 as the length, which leaves out just the literal's closing zero.
const char kGif1x1[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
                       "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
const char kSvg[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\">"
                    "<rect width=\"300\" height=\"100\" fill=\"red\"/></svg>";

// Gives lower-case digits, the form in which the service's digests are compared below.
QString hex(const QByteArray &data, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}

// Collects what a task reports through its three callbacks. Successes and failures are kept as
// lists, not as flags, so that a task which ends twice can be noticed.
struct Outcome
{
    QList<KUgcResourceInfo> successes;
    QList<KUgcResourceInfo> failures;
    QList<int> progress;
    int ends() const { return successes.size() + failures.size(); }
    // With no report at all this gives a default-constructed info, because value(0) does not fail
    // on an empty list. A code of 0 from here therefore proves little unless the counts are
    // checked too.
    KUgcResourceInfo last() const { return successes.isEmpty() ? failures.value(0) : successes.first(); }
};

// Each test gets its own fixture with a fresh application, set of servers and service. Most tests
// build a task, hand it to run() and then look at the Outcome and at what the servers received.
class UgcServiceTest : public ::testing::Test
{
protected:
    // The servers start and the user signs in before the service is made, so the service finds
    // both from its first moment.
    void SetUp() override
    {
        control::resetHostState();
        app.reset(new KCoreApplication);
        world.start();
        if (HasFatalFailure())
            return;
        control::signIn({QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        service = new KFabroResourceUgcService(&owner);
    }
    void TearDown() override
    {
        // The service goes first, then the event loop turns for a moment so that work already on
        // its way can land. Deferred deletes follow while the application still exists.
        delete service.data();
        testsupport::processEventsFor(50);
        testsupport::deliverDeferredDeletes();
        app.reset();
    }

    // The file is closed when the local QFile goes out of scope, so the content is on disk by the
    // time the caller has the path. A failed open is recorded, but the path is returned all the
    // same.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = root.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // The content follows `format` and not the name: "pnggif.gif" written with the default format
    // holds a PNG, which one of the preview cases relies on.
    QString writeImage(const QString &name, int width, int height, const char *format = "PNG")
    {
        const QString path = root.path() + QLatin1Char('/') + name;
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Runs the task to its end (or `timeoutMs`); the task stays for the test to look at.
    Outcome run(KUgcServiceTask *task, int timeoutMs = 20000)
    {
        Outcome outcome;
        // The callbacks write into the local outcome and have to be set before start(), or an
        // early report would be lost.
        task->successCallback = [&outcome](KUgcResourceInfo i) { outcome.successes.append(i); };
        task->failureCallback = [&outcome](KUgcResourceInfo i) { outcome.failures.append(i); };
        task->progressCallback = [&outcome](KUgcResourceInfo, int p) { outcome.progress.append(p); };
        task->start();
        // A function that returns a value cannot use the ASSERT macros, so a timeout is recorded
        // here and the function goes on.
        EXPECT_TRUE(waitUntil([&] { return outcome.ends() > 0; }, timeoutMs));
        // Turning the loop a little longer after the first end gives a wrong second report the
        // chance to arrive. The count below must still be 1.
        testsupport::processEventsFor(30);
        EXPECT_EQ(outcome.ends(), 1);
        return outcome;
    }
    // The task works on its own copy of `info`, so the caller's object can be changed and used
    // again for the next case. What the actions filled in is read from the task's info() or from
    // the reported info.
    KUgcServiceTask *task(const KUgcResourceInfo &info, const QList<QPointer<KUgcAsyncAction>> &actions)
    {
        return new KUgcServiceTask(service, std::make_shared<KUgcResourceInfo>(info), actions);
    }
    // The smallest input for a picture task: kind, application and path. Name, suffix, size and
    // digests are left to the file information action.
    static KUgcResourceInfo picture(const QString &path)
    {
        KUgcResourceInfo info;
        info.resType = KUgcEnum::PICTURES;
        info.appType = KUgcEnum::ZOLQ;
        info.localFilePath = path;
        return info;
    }
    // Asks the service anew at each call because a test may replace the service, and a proxy kept
    // from the old one would no longer fit.
    QPointer<KxCloudFileProxyEx> proxy() const { return service->cloudProxy(); }

    testsupport::TemporaryRoot root;
    std::unique_ptr<KCoreApplication> app;
    UgcWorld world;
    QObject owner;
    QPointer<KFabroResourceUgcService> service;
};

// ---- The file check ----

TEST_F(UgcServiceTest, TheFileCheckAtItsBoundaries)
{
    // Gives 8 GiB of space, so that the size limit and not the free space decides the cases below.
    // The LL suffix is needed, as 8 << 30 does not fit into an int.
    control::hoovSetTotalSize(QStringLiteral("u1"), 8LL << 30);
    const QString folder = root.path() + QStringLiteral("/folder");
    QDir().mkpath(folder);
    const QString target = writeFile(QStringLiteral("target.png"), "x");
    const QString link = root.path() + QStringLiteral("/link.png");
    ASSERT_TRUE(QFile::link(target, link));
    // Setting the length without writing data yields files of nearly 2 GiB quickly, and on file
    // systems with sparse files they take hardly any room.
    auto sparse = [this](const QString &name, qint64 size) {
        const QString path = root.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return path;
    };
    struct Case
    {
        const char *name;
        QString path;
        bool passes;
        int code;
    };
    // A path that is no regular file fails with code 0, so a code of 0 does not mean success. The
    // size limit excludes its own value: 0x7fffffff bytes pass and 0x80000000 bytes fail with code
    // 3.
    const Case cases[] = {
        {"no file there", root.path() + QStringLiteral("/none.png"), false, 0},
        {"a folder", folder, false, 0},
        {"a link", link, false, 0},
        {"a device", QStringLiteral("/dev/null"), false, 0},
        {"one byte below 2 GiB", sparse(QStringLiteral("below.png"), 0x7fffffffLL), true, 0},
        {"exactly 2 GiB", sparse(QStringLiteral("limit.png"), 0x80000000LL), false, 3},
    };
    for (const Case &c : cases) {
        // The later actions replaced: no 2 GiB hashing under the sanitizers.
        const Outcome outcome = run(task(picture(c.path), {new KUgcResourceFileCheckAction(proxy())}));
        // The number of successes tells the cases with code 0 apart, since "no file there" and
        // "one byte below 2 GiB" both carry it.
        EXPECT_EQ(outcome.successes.size(), c.passes ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.last().errorCode, c.code) << c.name;
        EXPECT_TRUE(outcome.progress.isEmpty()) << c.name;
    }
}

TEST_F(UgcServiceTest, TheFileCheckMeasuresTheFreeCloudSpace)
{
    const QString path = writeFile(QStringLiteral("p.png"), QByteArray(100, 'p'));
    struct Case
    {
        const char *name;
        qint64 total;
        bool passes;
    };
    // The space must be strictly larger than the file. For 100 bytes a total of 101 passes, while
    // a total of 100 fails with code 2 although the file would just fill it.
    for (const Case &c : {Case{"one byte more", 101, true}, Case{"exactly the file", 100, false}, Case{"nothing", 0, false}}) {
        control::hoovSetTotalSize(QStringLiteral("u1"), c.total);
        const Outcome outcome = run(task(picture(path), {new KUgcResourceFileCheckAction(proxy())}));
        EXPECT_EQ(outcome.successes.size(), c.passes ? 1 : 0) << c.name;
        EXPECT_EQ(outcome.last().errorCode, c.passes ? 0 : 2) << c.name;
    }
}

TEST_F(UgcServiceTest, AForbiddenWorkspaceFailsWhateverTheSpace)
{
    // The view status is a string that itself holds a JSON array, so it takes a second round of
    // parsing to reach the "ip_forbidden" inside.
    control::hoovSetWorkspaces(QString(), {QVariantMap{{"id", "0"},
                                                       {"status", "active"},
                                                       {"extraParam", QVariantMap{{"viewStatus", "[{\"status\":\"ip_forbidden\"}]"}}}}});
    // The service from SetUp was made before the workspaces changed, so a new one is made that
    // starts out with the forbidden workspace.
    delete service.data();
    service = new KFabroResourceUgcService(&owner);
    // The proxy learns the state some time after its creation. Running the check earlier could let
    // the file through on the old state.
    ASSERT_TRUE(waitUntil([&] { return proxy()->isWorkspaceForbidden(); }));
    const Outcome outcome =
        run(task(picture(writeFile(QStringLiteral("p.png"), "p")), {new KUgcResourceFileCheckAction(proxy())}));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 12);
}

TEST_F(UgcServiceTest, AStorageQueryThatIsNeverAnsweredFailsAfterItsLimit)
{
    // The host takes the query and leaves it open, so nothing but the service's own time limit can
    // end the task.
    control::setHoovReply(QStringLiteral("getStorageInfo"), control::HoovReply::Never);
    // The wait is five seconds longer than the service's limit. With a shorter one, run() would
    // give up before the task reports its code 4.
    const Outcome outcome = run(task(picture(writeFile(QStringLiteral("p.png"), "p")),
                                     {new KUgcResourceFileCheckAction(proxy())}),
                                KFabroResourceUgcService::storageQueryLimitMs() + 5000);
    EXPECT_EQ(outcome.failures.value(0).errorCode, 4);
}

// ---- The file information ----

TEST_F(UgcServiceTest, TheFileInformationNamesTheFileAndHashesIt)
{
    const QByteArray content(0x500000, 'z'); // a whole number of chunks
    KUgcResourceInfo info = picture(writeFile(QStringLiteral("My.Picture.PNG"), content));
    // A name given beforehand must not survive: the action replaces it with the file's own name.
    info.name = QStringLiteral("the page's name");
    const Outcome outcome = run(task(info, {new KUgcResourceFileInfoAction}));
    ASSERT_EQ(outcome.successes.size(), 1);
    const KUgcResourceInfo done = outcome.successes[0];
    EXPECT_EQ(done.name, QStringLiteral("My.Picture.PNG"));
    // The suffix is what follows the last dot, in lower case: "My.Picture.PNG" gives "png", while
    // the name keeps its spelling.
    EXPECT_EQ(done.suffix, QStringLiteral("png"));
    EXPECT_EQ(done.size, quint64(content.size()));
    EXPECT_EQ(done.md5, hex(content, QCryptographicHash::Md5));
    EXPECT_EQ(done.sha1, hex(content, QCryptographicHash::Sha1));

    // An empty file is valid input here. Its digest is the MD5 of no bytes, not an empty string,
    // which sets it apart from a file that could not be read.
    const Outcome empty = run(task(picture(writeFile(QStringLiteral("e.png"), QByteArray())), {new KUgcResourceFileInfoAction}));
    EXPECT_EQ(empty.last().md5, hex(QByteArray(), QCryptographicHash::Md5));
}

TEST_F(UgcServiceTest, ACodeSetBeforeTheUploadEndsItAfterTheFileInformation)
{
    KUgcResourceInfo info = picture(writeFile(QStringLiteral("p.bmp"), "bmp"));
    // A code that is already set does not keep the action from working: it still fills in the
    // suffix and then ends the task as a failure with that same code.
    info.errorCode = 10;
    const Outcome outcome = run(task(info, {new KUgcResourceFileInfoAction}));
    ASSERT_EQ(outcome.failures.size(), 1);
    EXPECT_EQ(outcome.failures[0].errorCode, 10);
    EXPECT_EQ(outcome.failures[0].suffix, QStringLiteral("bmp"));
}

TEST_F(UgcServiceTest, AFileThatCannotBeReadHasNoDigestAndFails)
{
    const QString path = writeFile(QStringLiteral("locked.png"), "secret");
    QFile::setPermissions(path, QFileDevice::Permissions());
    // Removing the permissions has no effect for a user such as root. The test then has no
    // unreadable file to work with and is skipped.
    if (QFile(path).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads every file";
    const Outcome outcome = run(task(picture(path), {new KUgcResourceFileInfoAction}));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 4);
}

TEST_F(UgcServiceTest, ACancelWhileTheWorkerHashesDropsItsReply)
{
    // 24 MiB keep the worker busy long enough for the cancel to arrive while it is still hashing.
    const QString path = writeFile(QStringLiteral("large.png"), QByteArray(24 << 20, 'h'));
    // The second action gives the chain a step it could wrongly move on to. The guarded pointer
    // shows when the cancelled task has been deleted.
    QPointer<KUgcServiceTask> t = task(picture(path), {new KUgcResourceFileInfoAction, new KUgcVideoPrepareAction});
    Outcome outcome;
    // The callbacks are set by hand because run() expects exactly one end, and a cancelled task
    // must report none.
    t->successCallback = [&outcome](KUgcResourceInfo i) { outcome.successes.append(i); };
    t->failureCallback = [&outcome](KUgcResourceInfo i) { outcome.failures.append(i); };
    t->progressCallback = [&outcome](KUgcResourceInfo, int p) { outcome.progress.append(p); };
    t->start();
    testsupport::processEventsFor(1); // the first action starts and posts its work
    t->cancel();
    testsupport::deliverDeferredDeletes();
    ASSERT_TRUE(waitUntil([&] { return t.isNull(); }));
    testsupport::processEventsFor(1500); // the worker's reply comes and finds its action gone
    EXPECT_EQ(outcome.ends(), 0);
    EXPECT_TRUE(outcome.progress.isEmpty());
}

// ---- Previews ----

TEST_F(UgcServiceTest, ThumbnailSizesAndFormats)
{
    // `kind` goes into resType as it is: 8 is used for the pictures and 9 for the icons. An
    // invalid size marks a file that serves as its own preview.
    struct Case
    {
        const char *name;
        int kind;
        QString path;
        bool passes;
        QSize size;       // of the thumbnail; invalid: the file is its own preview
        QString fileName; // of the thumbnail
    };
    // Pictures are bounded by 800 and icons by 256 on the longer side, and nothing is enlarged:
    // 600 by 300 stays. A 300 by 100 icon becomes 256 by 85, from 100 * 256 / 300 = 85.3. The
    // thumbnail's name takes the part before the first dot, so "two.dots.png" gives "two_1.png".
    // GIF content named png is still decoded, while PNG content named gif is refused.
    const Case cases[] = {
        {"a wide picture", 8, writeImage(QStringLiteral("wide.png"), 1000, 500), true, QSize(800, 400), "wide_1.png"},
        {"a small picture keeps its size", 8, writeImage(QStringLiteral("small.jpg"), 600, 300, "JPG"), true, QSize(600, 300),
         "small_1.png"},
        {"an icon", 9, writeImage(QStringLiteral("icon.png"), 300, 100), true, QSize(256, 85), "icon_1.png"},
        {"a tall icon", 9, writeImage(QStringLiteral("tall.png"), 100, 300), true, QSize(85, 256), "tall_1.png"},
        {"two dots", 8, writeImage(QStringLiteral("two.dots.png"), 10, 10), true, QSize(10, 10), "two_1.png"},
        {"a gif is its own preview", 8, writeFile(QStringLiteral("own.gif"), QByteArray(kGif1x1, sizeof(kGif1x1) - 1)), true,
         QSize(), QString()},
        {"an svg icon is its own preview", 9, writeFile(QStringLiteral("own.svg"), kSvg), true, QSize(), QString()},
        {"gif content named png", 8, writeFile(QStringLiteral("gifpng.png"), QByteArray(kGif1x1, sizeof(kGif1x1) - 1)), true,
         QSize(1, 1), "gifpng_1.png"},
        {"png content named gif", 8, writeImage(QStringLiteral("pnggif.gif"), 20, 20), false, QSize(), QString()},
        {"no picture at all", 8, writeFile(QStringLiteral("text.png"), "not a picture"), false, QSize(), QString()},
    };
    for (const Case &c : cases) {
        KUgcResourceInfo info = picture(c.path);
        info.resType = c.kind;
        // The file information has to come first, as it fills in the suffix. The service then
        // picks the prepare action that suits the kind of resource.
        KUgcServiceTask *t = task(info, {new KUgcResourceFileInfoAction, service->createPrepareAction(info)});
        const Outcome outcome = run(t);
        if (!c.passes) {
            // A refused picture must also leave no thumbnail path behind, since a later upload
            // step would take such a path for a finished preview.
            EXPECT_EQ(outcome.failures.value(0).errorCode, 9) << c.name;
            EXPECT_TRUE(t->info().localThumbFilePaths.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(outcome.successes.size(), 1) << c.name;
        const QStringList thumbs = t->info().localThumbFilePaths;
        ASSERT_EQ(thumbs.size(), 1) << c.name;
        // For a file that is its own preview the path must be the original one, with no copy made.
        if (!c.size.isValid()) {
            EXPECT_EQ(thumbs[0], c.path) << c.name;
            continue;
        }
        QImageReader reader(thumbs[0]);
        // Reading the format from the content keeps the thumbnail's ".png" name from deciding the
        // check.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray("png")) << c.name;
        EXPECT_EQ(reader.size(), c.size) << c.name;
        EXPECT_EQ(QFileInfo(thumbs[0]).fileName(), c.fileName) << c.name;
        // Thumbnails must not appear beside the user's file.
        EXPECT_NE(QFileInfo(thumbs[0]).absolutePath(), QFileInfo(c.path).absolutePath()) << c.name;
        // The task's thumbnail folder goes with it.
        delete t;
        // Both the file and its folder are checked, because removing the file alone would leave an
        // empty folder for each task.
        EXPECT_FALSE(QFileInfo::exists(thumbs[0])) << c.name;
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(thumbs[0]).absolutePath())) << c.name;
    }
}

// The bound applies to the decoded size: 5800 * 5800 * 4 = 134,560,000 bytes, just over the
// 134,217,728 of 128 MiB. The test's own image uses one byte a pixel and so needs only a quarter
// of that.
TEST_F(UgcServiceTest, APictureWhoseHeaderNamesTooManyPixelsIsNotDecoded)
{
    // 5800 x 5800 at four bytes a pixel is beyond 128 MiB; the file itself is small.
    QImage big(5800, 5800, QImage::Format_Grayscale8);
    big.fill(7);
    const QString path = root.path() + QStringLiteral("/huge.png");
    ASSERT_TRUE(big.save(path, "PNG"));
    // Gives the pixels back before the loader is tried, as the file on disk is all that is needed
    // from here.
    big = QImage();
    // A refused picture comes back as a null image. The prepare action turns the same refusal into
    // code 9.
    EXPECT_TRUE(KFabroResourceUgcService::loadScaledImage(path, 800).isNull());
    const Outcome outcome = run(task(picture(path), {new KUgcResourceFileInfoAction, new KUgcPicturePrepareAction}));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 9);
    // Just within the bound, it is decoded and scaled.
    EXPECT_EQ(KFabroResourceUgcService::loadScaledImage(writeImage(QStringLiteral("ok.png"), 4000, 2000), 800).size(),
              QSize(800, 400));
}

TEST_F(UgcServiceTest, APictureAboveTheSourceLimitGetsNoThumbnailAndSucceeds)
{
    QString path = root.path() + QStringLiteral("/big.png");
    {
        // The file is one byte beyond the limit and holds no picture data. Decoding it would fail
        // with code 9, so the success below shows that the size is looked at first.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(KFabroResourceUgcService::maxThumbSourceSize() + 1));
    }
    KUgcResourceInfo info = picture(path);
    // Set by hand because the action that would fill it in is not part of this chain.
    info.suffix = QStringLiteral("png");
    KUgcServiceTask *t = task(info, {new KUgcPicturePrepareAction});
    const Outcome outcome = run(t);
    EXPECT_EQ(outcome.successes.size(), 1);
    EXPECT_TRUE(t->info().localThumbFilePaths.isEmpty());
}

TEST_F(UgcServiceTest, PreviewsThePageNamesAreDecodedAndWrittenAgain)
{
    // A preview that the page names is not used as it lies there. It is decoded and saved to a new
    // path with its size kept, so that a file which is no picture cannot travel on as one.
    const QString given = writeImage(QStringLiteral("given.png"), 40, 30);
    KUgcResourceInfo info;
    info.resType = KUgcEnum::CHARTS;
    info.localThumbFilePaths = QStringList{given};
    KUgcServiceTask *t = task(info, {new KUgcGeneralPrepareAction});
    ASSERT_EQ(run(t).successes.size(), 1);
    const QStringList thumbs = t->info().localThumbFilePaths;
    ASSERT_EQ(thumbs.size(), 1);
    EXPECT_NE(thumbs[0], given);
    EXPECT_EQ(QImage(thumbs[0]).size(), QSize(40, 30));

    const QString sparsePreview = root.path() + QStringLiteral("/huge_preview.png");
    {
        QFile file(sparsePreview);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(KFabroResourceUgcService::maxThumbSourceSize() + 1));
    }
    struct Case
    {
        const char *name;
        QStringList previews;
        int code;
    };
    // Without any preview the task fails too, but with code 0. One bad entry is enough to fail the
    // whole list, even after a good one.
    const Case cases[] = {
        {"none given", {}, 0},
        {"one missing", {given, root.path() + QStringLiteral("/gone.png")}, 9},
        {"a file that is no picture", {writeFile(QStringLiteral("secret.txt"), "private text")}, 9},
        {"a folder", {root.path()}, 9},
        {"beyond the source limit", {sparsePreview}, 9},
    };
    for (const Case &c : cases) {
        info.localThumbFilePaths = c.previews;
        // The local checks need neither the cloud nor the storage, so the prepare action runs
        // alone.
        const Outcome outcome = run(task(info, {new KUgcGeneralPrepareAction}));
        EXPECT_EQ(outcome.failures.size(), 1) << c.name;
        EXPECT_EQ(outcome.last().errorCode, c.code) << c.name;
    }
}

// ---- The whole upload ----

TEST_F(UgcServiceTest, APictureTravelsToTheCloudTheStorageAndTheLibrary)
{
    const QString path = writeImage(QStringLiteral("Sea.PNG"), 1000, 500);
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Kept to compare with what the servers receive: both digests and the size in the requests
    // must come from exactly these bytes.
    const QByteArray bytes = source.readAll();
    KUgcServiceTask *t = service->createUploadTask(picture(path));
    const Outcome outcome = run(t);
    ASSERT_EQ(outcome.successes.size(), 1) << outcome.last().errorCode;
    const KUgcResourceInfo done = outcome.successes[0];
    EXPECT_EQ(done.cloudFileId, QStringLiteral("9001"));
    EXPECT_EQ(done.id, QStringLiteral("42"));
    EXPECT_EQ(done.internExtraInfo.value("collect_id").toString(), QStringLiteral("c42"));
    EXPECT_EQ(outcome.progress.last(), 100);
    // The steps are joined into text so that a failure shows the whole sequence and not just that
    // it went backwards.
    QStringList steps;
    for (int p : outcome.progress)
        steps.append(QString::number(p));
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end())) << steps.join(' ').toStdString();

    // The upload request: indented, members in key order.
    const auto requests = world.uploadRequests();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = jsonOf(requests[0].body);
    const QString fileName = request.value("filename").toString();
    // The cloud name is built from the kind, a number, the content's MD5 and the original suffix
    // with its case kept. The number differs between runs, so the name is matched by a pattern and
    // then reused in the exact comparisons.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Picture_\\d+_%1\\.PNG$").arg(hex(bytes, QCryptographicHash::Md5)))
                    .match(fileName)
                    .hasMatch())
        << fileName.toStdString();
    const QJsonObject expectedRequest{{"filename", fileName},
                                      {"filesize", bytes.size()},
                                      {"folder", "My Resource/Fabro Resource/Picture"},
                                      {"sha1", hex(bytes, QCryptographicHash::Sha1)}};
    // The bytes are compared, not just the members, so a change of layout or of a value's type
    // fails as well. QJsonObject sorts its keys, which makes the expected text stable.
    EXPECT_EQ(requests[0].body, QJsonDocument(expectedRequest).toJson(QJsonDocument::Indented));
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json; charset=utf8"));
    // The session comes from the sign-in in SetUp. Further down, the transfer host must receive no
    // cookie at all.
    EXPECT_EQ(requests[0].cookies().value("sid"), QStringLiteral("S1"));

    // The transfer host holds the file, got the answer's headers and no account cookie.
    const auto transfers = world.transfer.requests(QStringLiteral("/put"));
    ASSERT_EQ(transfers.size(), 1);
    EXPECT_EQ(transfers[0].method, QByteArray("PUT"));
    EXPECT_EQ(transfers[0].body, bytes);
    EXPECT_EQ(transfers[0].header("X-Sign"), QByteArray("s1"));
    EXPECT_EQ(transfers[0].header("X-Part"), QByteArray("3"));
    EXPECT_FALSE(transfers[0].hasHeader("Cookie"));

    // The commit names the transfer's answer as "sha1" and the md5 as "etag".
    const auto commits = world.commits();
    ASSERT_EQ(commits.size(), 1);
    // This "sha1" differs from the one in the upload request: there it was the digest of the local
    // file, here it is the value that the transfer host answered with. The file name must be the
    // same in both.
    const QJsonObject expectedCommit{{"etag", hex(bytes, QCryptographicHash::Md5)},
                                     {"filename", fileName},
                                     {"filesize", bytes.size()},
                                     {"parent_id", 77},
                                     {"sha1", "server-sha1"}};
    EXPECT_EQ(commits[0].body, QJsonDocument(expectedCommit).toJson(QJsonDocument::Indented));

    // The object storage holds the thumbnail: a PNG of 800 by 400.
    const auto puts = world.objectPuts();
    ASSERT_EQ(puts.size(), 1);
    EXPECT_TRUE(puts[0].path().startsWith(QStringLiteral("/zolq-cdn-fabro/zolq_cdn_fabro/storage/fabroresource/ugc/pictures/")))
        << puts[0].path().toStdString();
    EXPECT_TRUE(puts[0].path().endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QImage::fromData(puts[0].body, "PNG").size(), QSize(800, 400));
    ASSERT_EQ(done.previewCdnLinks.size(), 1);
    // The link leaves out the leading "/zolq-cdn-fabro/zolq_cdn_fabro" of the storage path and
    // begins at "/storage/". The same text has to appear in the library record.
    EXPECT_EQ(done.previewCdnLinks[0], puts[0].path().mid(QStringLiteral("/zolq-cdn-fabro/zolq_cdn_fabro").size()));

    // The library holds the record.
    const auto adds = world.library.requests(QLatin1String(kAddPath));
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(adds[0].method, QByteArray("POST"));
    EXPECT_TRUE(adds[0].query().queryItemValue("rmsp").startsWith(QStringLiteral("pc_")));
    // The library takes a list of records, so even a single one is wrapped in an array.
    const QJsonArray body = QJsonDocument::fromJson(adds[0].body).array();
    ASSERT_EQ(body.size(), 1);
    const QJsonObject entry = body[0].toObject();
    EXPECT_EQ(entry.value("mb_name").toString(), QStringLiteral("Sea.PNG"));
    EXPECT_EQ(entry.value("resource_type").toInt(), 8);
    EXPECT_EQ(entry.value("file_format").toString(), QStringLiteral("png"));
    EXPECT_EQ(entry.value("mb_app").toInt(), 1);
    EXPECT_EQ(entry.value("platform").toInt(), 8);
    EXPECT_EQ(entry.value("resource_from").toString(), QStringLiteral("user"));
    // The thumbnail travels in the two "thumb" members of "meta", both with the same link, while
    // "previews" stays empty.
    EXPECT_TRUE(entry.value("previews").toArray().isEmpty());
    const QJsonObject meta = entry.value("meta").toObject();
    EXPECT_EQ(meta.value("file_id").toString(), QStringLiteral("9001"));
    EXPECT_EQ(meta.value("filesize").toInt(), bytes.size());
    EXPECT_EQ(meta.value("thumb_big_url").toString(), done.previewCdnLinks[0]);
    EXPECT_EQ(meta.value("thumb_small_url").toString(), done.previewCdnLinks[0]);
    EXPECT_EQ(meta.value("state").toInt(), 1);
    // An upload that succeeds must not trigger the rollback.
    EXPECT_EQ(world.tools.requestCount(QLatin1String(kDeletePath)), 0);
}

TEST_F(UgcServiceTest, AnUploadReplyWithoutParentIdStopsTheChain)
{
    // Starts from a complete answer and takes out one member, so that nothing else can be the
    // cause of the failure.
    QJsonObject data = world.uploadData();
    data.remove("parentid");
    world.answerUploadRequest(UgcWorld::uploadReply(data));
    const Outcome outcome = run(service->createUploadTask(picture(writeImage(QStringLiteral("p.png"), 8, 8))));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 4);
    // The commit needs the parent id, and its absence is noticed before any byte is sent. Nothing
    // was committed, so there is nothing to delete either.
    EXPECT_EQ(world.transfer.requestCount(), 0);
    EXPECT_TRUE(world.commits().isEmpty());
    EXPECT_EQ(world.library.requestCount(), 0);
    EXPECT_EQ(world.tools.requestCount(QLatin1String(kDeletePath)), 0);
}

TEST_F(UgcServiceTest, ATransferAddressThatIsNotHttpsIsNotUsed)
{
    // A plain transfer host that would take the file.
    TestHttpServer plain;
    ASSERT_TRUE(plain.start());
    // This host would accept the file and answer properly. A count of 0 therefore means that the
    // service refused the address, not that the transfer went wrong.
    plain.setHandler([](const HttpRequest &) { return HttpResponse::json({{"newfilename", "n"}}); });
    QJsonObject data = world.uploadData();
    data.insert("url", plain.url(QStringLiteral("/put")).toString());
    world.answerUploadRequest(UgcWorld::uploadReply(data));
    const Outcome outcome = run(service->createUploadTask(picture(writeImage(QStringLiteral("p.png"), 8, 8))));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 4);
    EXPECT_EQ(plain.requestCount(), 0);
    EXPECT_TRUE(world.commits().isEmpty());
}

TEST_F(UgcServiceTest, AFailedLibraryStepLeavesNoCloudFileBehind)
{
    // The library comes after the commit, so a cloud file already exists when this answer arrives,
    // and it has to be removed again.
    world.library.setResponse(QLatin1String(kAddPath), HttpResponse::json({{"result", "error"}}));
    const Outcome outcome = run(service->createUploadTask(picture(writeImage(QStringLiteral("p.png"), 8, 8))));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 6);
    // The failure still names the cloud file, although its removal is under way.
    EXPECT_EQ(outcome.failures.value(0).cloudFileId, QStringLiteral("9001"));
    ASSERT_TRUE(waitUntil([&] { return world.tools.requestCount(QLatin1String(kDeletePath)) == 1; }));
    const auto deletes = world.tools.requests(QLatin1String(kDeletePath));
    // The id is kept as text in the info but sent as a number.
    EXPECT_EQ(jsonOf(deletes[0].body), (QJsonObject{{"file_id", 9001}, {"group_id", 0}}));
    EXPECT_EQ(deletes[0].body, QJsonDocument(QJsonObject{{"file_id", 9001}, {"group_id", 0}}).toJson(QJsonDocument::Indented));
    // After the first delete the loop turns a little longer, so that a second one for the same
    // file would be seen.
    testsupport::processEventsFor(100);
    EXPECT_EQ(world.tools.requestCount(QLatin1String(kDeletePath)), 1);
}

TEST_F(UgcServiceTest, AnEmptyLibraryAnswerIsAFailure)
{
    // The answer says "ok" but lists no record, so there is no id to give to the caller. It is
    // handled like a refusal: code 6 and a rollback.
    world.library.setResponse(QLatin1String(kAddPath),
                              HttpResponse::json({{"result", "ok"}, {"data", QJsonObject{{"list", QJsonArray()}}}}));
    const Outcome outcome = run(service->createUploadTask(picture(writeImage(QStringLiteral("p.png"), 8, 8))));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 6);
    ASSERT_TRUE(waitUntil([&] { return world.tools.requestCount(QLatin1String(kDeletePath)) == 1; }));
}

TEST_F(UgcServiceTest, ARollbackDeletesOnlyWhatThisRunMade)
{
    // The page names a cloud file of its own; the transfer fails before any commit.
    world.transfer.setHandler([](const HttpRequest &) { return HttpResponse::text("no", 500); });
    KUgcResourceInfo info = picture(writeImage(QStringLiteral("p.png"), 8, 8));
    // An id that came with the input belongs to a file this run did not create. The rollback may
    // act only on an id obtained from its own commit.
    info.cloudFileId = QStringLiteral("555");
    const Outcome outcome = run(service->createUploadTask(info));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 4);
    // That nothing is sent can only be judged after some waiting; a count taken at once would pass
    // even with a delete on its way.
    testsupport::processEventsFor(200);
    EXPECT_EQ(world.tools.requestCount(QLatin1String(kDeletePath)), 0);
}

TEST_F(UgcServiceTest, ACancelWhileTheCommitIsOnItsWayDeletesWhatItCommitted)
{
    // The delay opens a gap in which the server has the commit but the service does not yet know
    // the new id. The id 9002 differs from the 9001 of the other tests, so the delete must have
    // taken it from this answer.
    world.answerCommit(UgcWorld::commitReply(QStringLiteral("9002")).withDelay(800));
    KUgcServiceTask *t = service->createUploadTask(picture(writeImage(QStringLiteral("p.png"), 8, 8)));
    Outcome outcome;
    t->successCallback = [&outcome](KUgcResourceInfo i) { outcome.successes.append(i); };
    t->failureCallback = [&outcome](KUgcResourceInfo i) { outcome.failures.append(i); };
    t->start();
    // The cancel must come after the commit has reached the server. An earlier one would leave no
    // file to remove, and the test would miss its case.
    ASSERT_TRUE(waitUntil([&] { return world.commits().size() == 1; }, 20000));
    t->cancel();
    ASSERT_TRUE(waitUntil([&] { return world.tools.requestCount(QLatin1String(kDeletePath)) == 1; }));
    EXPECT_EQ(jsonOf(world.tools.requests(QLatin1String(kDeletePath))[0].body).value("file_id").toInt(), 9002);
    testsupport::processEventsFor(100);
    // The late answer leads to the delete and nothing more: no report to the caller and no library
    // record.
    EXPECT_EQ(outcome.ends(), 0);
    EXPECT_EQ(world.library.requestCount(), 0);
}

// The chain holds just the thumbnail upload, so the missing file reaches it without being caught
// by a prepare step.
TEST_F(UgcServiceTest, AThumbnailThatCannotBeReadFailsItsUpload)
{
    KUgcResourceInfo info = picture(QString());
    info.localThumbFilePaths = QStringList{root.path() + QStringLiteral("/gone.png")};
    const Outcome outcome = run(task(info, {new KUgcThumbUploadJy3Action}));
    EXPECT_EQ(outcome.failures.value(0).errorCode, 5);
    EXPECT_TRUE(world.objectPuts().isEmpty());
}

// ---- Download and removal ----

TEST_F(UgcServiceTest, ADownloadTrustsOnlyAFileWithTheResourcesMd5)
{
    const QByteArray resource("the resource's bytes");
    world.objects.setResponse(QStringLiteral("/file.png"), HttpResponse::text(resource));
    // The download takes two steps: the cloud is asked for the file's address, then the file is
    // fetched from that address on another server.
    world.tools.setResponse(QLatin1String(kFileUrlPath),
                            HttpResponse::json({{"data", QJsonObject{{"url", world.objects.url("/file.png").toString()}}}}));
    KUgcResourceInfo info;
    info.resType = KUgcEnum::PICTURES;
    info.id = QStringLiteral("r1");
    info.name = QStringLiteral("file.png");
    info.suffix = QStringLiteral("png");
    // The id contains characters that mean something in a query. They have to arrive encoded, as
    // "12%26x%3D1", or the server would read a second parameter "x".
    info.cloudFileId = QStringLiteral("12&x=1");

    struct Case
    {
        const char *name;
        QString md5;
        QByteArray present; // what lies in the folder first (null: nothing)
        bool fetched;
    };
    // A file already there is used only if its MD5 matches. Without an MD5 even the right content
    // is fetched again, since there is nothing to compare it with.
    const Case cases[] = {
        {"nothing there", hex(resource, QCryptographicHash::Md5), QByteArray(), true},
        {"the resource there", hex(resource, QCryptographicHash::Md5), resource, false},
        {"another file there", hex(resource, QCryptographicHash::Md5), QByteArray("stale"), true},
        {"no md5 to know it by", QString(), resource, true},
    };
    for (const Case &c : cases) {
        info.md5 = c.md5;
        const QString folder = KFabroResourceUgcService::resourceDir(info);
        // Each case starts with an empty folder, because the file left by the case before would
        // otherwise count as present.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (!c.present.isNull()) {
            // The file has another name and an upper-case suffix, so finding it depends on neither
            // the resource's name nor the case of the suffix.
            QFile file(folder + QStringLiteral("/old.PNG"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.present);
        }
        // The servers live through all cases, so the counts are cleared to belong to one case
        // each.
        world.tools.clearRequests();
        world.objects.clearRequests();
        const Outcome outcome = run(service->createDownloadTask(info));
        ASSERT_EQ(outcome.successes.size(), 1) << c.name;
        EXPECT_EQ(world.objects.requestCount(QStringLiteral("/file.png")), c.fetched ? 1 : 0) << c.name;
        const QString got = outcome.successes[0].localFilePath;
        // The name shows which way was taken: "old.PNG" is the file found in the folder and
        // "file.png" is the fetched one.
        EXPECT_EQ(QFileInfo(got).fileName(), c.fetched ? QStringLiteral("file.png") : QStringLiteral("old.PNG")) << c.name;
        QFile file(got);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(file.readAll(), resource) << c.name;
        if (c.fetched) {
            const auto asks = world.tools.requests(QLatin1String(kFileUrlPath));
            ASSERT_EQ(asks.size(), 1) << c.name;
            EXPECT_EQ(asks[0].target, QByteArray("/api/cloud/v1/file_url?file_id=12%26x%3D1")) << c.name;
        }
        EXPECT_EQ(outcome.progress.last(), 100) << c.name;
    }
}

TEST_F(UgcServiceTest, TheResourceFolderStaysInsideItsRoot)
{
    KUgcResourceInfo info;
    info.resType = KUgcEnum::ICONS;
    // The separators are dropped and the dots stay, so "../../escape" becomes the single folder
    // name "....escape" and cannot climb out.
    info.id = QStringLiteral("../../escape");
    info.md5 = QStringLiteral("..");
    const QString folder = KFabroResourceUgcService::resourceDir(info);
    // Asking for the folder also creates it.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(folder.endsWith(QStringLiteral("ugc/icons/....escape")) ||
                folder.endsWith(QStringLiteral("ugc") + QDir::separator() + QStringLiteral("icons") + QDir::separator() +
                                QStringLiteral("....escape")))
        << folder.toStdString();
    // With no id the path must not contain an empty part, which would show as a double slash.
    info.id.clear();
    EXPECT_FALSE(KFabroResourceUgcService::resourceDir(info).contains(QStringLiteral("//")));
}

TEST_F(UgcServiceTest, ARemovalDeletesTheCloudFileFirstAndTheRecordAfter)
{
    KUgcResourceInfo info;
    info.resType = KUgcEnum::PICTURES;
    // The "&" and "=" must be encoded in the request. Sent as they are, they would add a parameter
    // "all=1" to a delete request.
    info.id = QStringLiteral("42&all=1");
    info.name = QStringLiteral("n");
    info.cloudFileId = QStringLiteral("9001");
    const Outcome outcome = run(service->createDeleteTask(info));
    ASSERT_EQ(outcome.successes.size(), 1);
    // Taking value(0) gives a default request when none came, so a missing delete shows as a
    // mismatch and not as a crash.
    EXPECT_EQ(jsonOf(world.tools.requests(QLatin1String(kDeletePath)).value(0).body),
              (QJsonObject{{"file_id", 9001}, {"group_id", 0}}));
    const auto removals = world.library.requests(QLatin1String(kDelPath));
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals[0].method, QByteArray("DELETE"));
    EXPECT_TRUE(removals[0].target.endsWith("&collect_ids=42%26all%3D1")) << removals[0].target.toStdString();

    // A cloud delete that fails keeps the record, so the page can try again.
    world.tools.setResponse(QLatin1String(kDeletePath), HttpResponse::json({{"result", "error"}}));
    world.library.clearRequests();
    EXPECT_EQ(run(service->createDeleteTask(info)).failures.value(0).errorCode, 4);
    // No request to the library shows that the record's removal depends on the cloud delete having
    // succeeded.
    EXPECT_EQ(world.library.requestCount(), 0);
}

TEST_F(UgcServiceTest, ARemovalOfACloudIdThatIsNoNumberSendsNothing)
{
    // The id must be a plain positive number. Zero, a negative number and even a trailing space
    // are refused with code 4 before either server hears of it.
    for (const QString &id : {QStringLiteral("abc"), QStringLiteral("-5"), QStringLiteral("0"), QStringLiteral("12 ")}) {
        KUgcResourceInfo info;
        info.resType = KUgcEnum::PICTURES;
        info.id = QStringLiteral("42");
        info.name = QStringLiteral("n");
        info.cloudFileId = id;
        EXPECT_EQ(run(service->createDeleteTask(info)).failures.value(0).errorCode, 4) << id.toStdString();
    }
    EXPECT_EQ(world.tools.requestCount(QLatin1String(kDeletePath)), 0);
    EXPECT_EQ(world.library.requestCount(), 0);
}

TEST_F(UgcServiceTest, ATemplateTakesItsApplicationFromItsSuffix)
{
    struct Case
    {
        const char *file;
        int app;
    };
    // The suffix overrides the application given in the info and is compared without regard to
    // case, as "a.DOCX" gives 1. An unknown suffix gives -1 and does not keep the VYP set before.
    for (const Case &c : {Case{"a.DOCX", 1}, Case{"a.pptx", 3}, Case{"a.xls", 2}, Case{"a.pdf", 4}, Case{"a.md", -1}}) {
        KUgcResourceInfo info;
        info.resType = KUgcEnum::TEMPLATE;
        info.appType = KUgcEnum::VYP;
        info.localFilePath = writeFile(QLatin1String(c.file), "t");
        // The application is settled when the task is created, so the task is not started here.
        EXPECT_EQ(service->createUploadTask(info)->info().appType, c.app) << c.file;
    }
    KUgcResourceInfo missing;
    missing.resType = KUgcEnum::TEMPLATE;
    // The suffix alone is not enough: for a path with no file behind it, even ".docx" gives -1.
    missing.localFilePath = root.path() + QStringLiteral("/none.docx");
    EXPECT_EQ(service->createUploadTask(missing)->info().appType, -1);
}

} // namespace
