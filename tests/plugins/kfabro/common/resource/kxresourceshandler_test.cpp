/*
 * Checks how resource handlers are looked up by type key and what the base handler does by default
 * with a pending download. Lookups go through one shared hosts object, while a factory holds the
 * registered keys and creates handlers from them. The remaining tests feed hand-built downloads to
 * a handler: the parameters are checked, a resource path is written into the download, and that
 * path then decides where files are fetched to and whether the resource already exists. Entries
 * registered by a test must be gone when it ends, because the factory's key count is itself
 * checked.
 */
#include <gtest/gtest.h>

#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"
#include "kxresourceshandler.h"

#include "testsupport.h"

#include <krt/krt.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <memory>

namespace {

// Nests the id inside resInfo as well as passing it beside the type. It is inserted last, so an
// "id" already present in info would be replaced by the argument.
KxFabroPendingDownload request(const QString &type, const QString &id, const QVariantMap &info)
{
    QVariantMap resInfo = info;
    resInfo.insert(QStringLiteral("id"), id);
    return {type, id, {{QStringLiteral("resType"), type}, {QStringLiteral("resInfo"), resInfo}}};
}

// Ends with a slash, so callers append "type/id" directly.
QString shop()
{
    return krt::dirs::officeHome() + QStringLiteral("/templates/fabroresourceshop/");
}

class ResourcesHandlerTest : public ::testing::Test
{
protected:
    testsupport::TemporaryRoot m_root;
};

TEST_F(ResourcesHandlerTest, EverySixteenTypesHasItsClassAndKeysCompareExactly)
{
    // Class names can't be derived from the keys, as "smartgraph" with KxDiagramHandler shows, so
    // each pair is spelled out.
    const struct
    {
        const char *key;
        const char *className;
    } rows[] = {{"charts", "KxChartHandler"},
                {"commercial", "KxCommercialHandler"},
                {"datareport", "KxDataReportHandler"},
                {"smartgraph", "KxDiagramHandler"},
                {"dscharts", "KxDsChartHandler"},
                {"font", "KxFontHandler"},
                {"icons", "KxIconHandler"},
                {"pictureframe", "KxPictureFrameHandler"},
                {"pictures", "KxPictureHandler"},
                {"picturemask", "KxPictureMaskHandler"},
                {"smarttemplate", "KxSmartTemplateHandler"},
                {"sound", "KxSoundHandler"},
                {"template", "KxTemplateHandler"},
                {"textbox", "KxTextBoxHandler"},
                {"video", "KxVideoHandler"},
                {"wordart", "KxWordArtHandler"}};
    KxResourcesHandlerHosts *hosts = KxResourcesHandlerHosts::instance();
    for (const auto &row : rows) {
        KxResourcesHandler *handler = hosts->getHandler(QLatin1String(row.key));
        // Stops the test here on a null handler, since the next lines dereference it.
        ASSERT_NE(handler, nullptr) << row.key;
        EXPECT_STREQ(handler->metaObject()->className(), row.className);
        EXPECT_EQ(hosts->getHandler(QLatin1String(row.key)), handler) << "one handler per key";
        EXPECT_EQ(handler->parent(), hosts);
    }
    // The loop would still pass if a seventeenth key were registered; only this count notices it.
    EXPECT_EQ(KxResourcesHandlerFactory::keys().size(), 16);
    // Differs from the registered "pictures" only in its capital letter, so a lookup that ignored
    // case would fail here.
    EXPECT_EQ(hosts->getHandler(QStringLiteral("Pictures")), nullptr);
    EXPECT_EQ(hosts->getHandler(QStringLiteral("nonsense")), nullptr);
}

TEST_F(ResourcesHandlerTest, ADeletedHandlerIsMadeAnew)
{
    KxResourcesHandlerHosts *hosts = KxResourcesHandlerHosts::instance();
    QPointer<KxResourcesHandler> first = hosts->getHandler(QStringLiteral("video"));
    ASSERT_TRUE(first);
    // A QObject removes itself from its parent when deleted, so the hosts object won't delete this
    // handler a second time.
    delete first.data();
    KxResourcesHandler *second = hosts->getHandler(QStringLiteral("video"));
    ASSERT_NE(second, nullptr);
    // Asks the QPointer instead of comparing addresses, because the new handler may be allocated
    // where the old one was.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(hosts->getHandler(QStringLiteral("video")), second);
}

// Two otherwise identical types, so that a cast can tell which entry created a handler. They have
// no Q_OBJECT, so className() would report a base class for both.
class Probe : public KxResourcesHandler
{
public:
    using KxResourcesHandler::KxResourcesHandler;
};
class OtherProbe : public KxResourcesHandler
{
public:
    using KxResourcesHandler::KxResourcesHandler;
};

TEST_F(ResourcesHandlerTest, ASecondEntryReplacesTheFirstAndOutlivesIt)
{
    const QString key = QStringLiteral("probe-key");
    auto first = std::make_unique<KxResourcesHandlerItem<Probe>>(key);
    auto second = std::make_unique<KxResourcesHandlerItem<OtherProbe>>(key);
    EXPECT_EQ(KxResourcesHandlerFactory::find(key), second.get());
    // Destroys the older entry while the newer one holds the key. An entry that removed its key
    // without checking who owns it now would break the next lookup.
    first.reset();
    EXPECT_EQ(KxResourcesHandlerFactory::find(key), second.get()) << "the replaced entry does not remove it";
    // Created without a parent, so the unique_ptr is the only owner.
    std::unique_ptr<KxResourcesHandler> made(KxResourcesHandlerFactory::create(key, nullptr));
    EXPECT_NE(dynamic_cast<OtherProbe *>(made.get()), nullptr);
    // Destroying the current entry frees the key, which also keeps the factory at sixteen keys for
    // the other tests.
    second.reset();
    EXPECT_EQ(KxResourcesHandlerFactory::find(key), nullptr);
}

// checkParams answers with an empty string when the download is acceptable and with an error text
// otherwise.
TEST_F(ResourcesHandlerTest, DefaultChecksNeedAnAddressAndAnIdThatNamesAFolder)
{
    KxResourcesHandler handler(nullptr);
    // The id is set on the struct but the parameter map is empty, so there is no address to find.
    KxFabroPendingDownload noInfo{QStringLiteral("dscharts"), QStringLiteral("1"), {}};
    EXPECT_EQ(handler.checkParams(noInfo), QStringLiteral("input json invalid. no url."));
    const QVariantMap url{{QStringLiteral("resourceUrl"), QStringLiteral("https://x/a.bin")}};
    auto ok = request(QStringLiteral("charts"), QStringLiteral("1"), url);
    EXPECT_EQ(handler.checkParams(ok), QString());
    // Type and id become folder names. An empty id would name the type's own folder, and ".."
    // would climb from "charts" to the folder above it.
    for (const QString &id : {QString(), QStringLiteral(".."), QStringLiteral("/"), QStringLiteral("\\")}) {
        auto bad = request(QStringLiteral("charts"), id, url);
        EXPECT_EQ(handler.checkParams(bad), QStringLiteral("input json invalid. no id.")) << id.toStdString();
    }
    // A type that climbs out is refused too, with the same text as a bad id.
    auto badType = request(QStringLiteral(".."), QStringLiteral("1"), url);
    EXPECT_EQ(handler.checkParams(badType), QStringLiteral("input json invalid. no id."));
}

TEST_F(ResourcesHandlerTest, DefaultPathsAndDownloadDescription)
{
    KxResourcesHandler *handler = KxResourcesHandlerHosts::instance()->getHandler(QStringLiteral("dscharts"));
    auto r = request(QStringLiteral("dscharts"), QStringLiteral("42"),
                     {{QStringLiteral("resourceUrl"), QStringLiteral("https://x/a.bin")}});
    // Writes resourcePath into the download itself; getDownloadList below works from that value,
    // so this call has to come first.
    handler->fillResourcePath(r);
    const QString path = KxResourcesHandler::resInfoText(r, QStringLiteral("resourcePath"));
    // The double slash belongs to the exact string expected here, which is why the folder
    // comparison below goes through cleanPath.
    EXPECT_EQ(path, shop() + QStringLiteral("dscharts/42//resource.fabro"));

    KxResourcesHandler base(nullptr);
    // The stored path is split: "dscharts/42" becomes the folder to save in and "resource.fabro"
    // the file name.
    const KxFabroResDownloadInfo info = base.getDownloadList(r);
    EXPECT_EQ(QDir::cleanPath(info.saveDir), shop() + QStringLiteral("dscharts/42"));
    ASSERT_EQ(info.files.size(), 1);
    EXPECT_EQ(info.files.first().fileName, QStringLiteral("resource.fabro"));
    EXPECT_EQ(info.files.first().urls, QStringList{QStringLiteral("https://x/a.bin")});
    EXPECT_EQ(info.files.first().param.resId, QStringLiteral("42"));
    EXPECT_EQ(info.files.first().param.resType, QStringLiteral("dscharts"));
    EXPECT_TRUE(info.removeDirOnFailure);
    EXPECT_TRUE(info.key.isEmpty());

    KxFabroPendingDownload noPath{QStringLiteral("dscharts"), QStringLiteral("42"), {}};
    const KxFabroResDownloadInfo none = base.getDownloadList(noPath);
    EXPECT_TRUE(none.files.isEmpty()) << "no path: nothing is fetched, never into the working folder";
    EXPECT_TRUE(none.saveDir.isEmpty());
}

// A folder of the resource's name is no resource: it is never applied.
TEST_F(ResourcesHandlerTest, OnlyARegularFileExists)
{
    KxResourcesHandler handler(nullptr);
    const QString folder = m_root.path() + QStringLiteral("/res.fabro");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto r =
        request(QStringLiteral("charts"), QStringLiteral("1"), {{QStringLiteral("resourcePath"), folder}});
    // The path exists on disk, so a plain existence check would wrongly accept it.
    EXPECT_FALSE(handler.isResourceExist(r));
    EXPECT_FALSE(handler.isFileExist(folder));
    const QString file = m_root.path() + QStringLiteral("/file.fabro");
    QFile f(file);
    // Opening for writing creates the file with no content, so an empty file counts as existing.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    r = request(QStringLiteral("charts"), QStringLiteral("1"), {{QStringLiteral("resourcePath"), file}});
    EXPECT_TRUE(handler.isResourceExist(r));
    EXPECT_TRUE(handler.isFileExist(file));
    // Without a resourcePath the answer is false, not an error.
    r = request(QStringLiteral("charts"), QStringLiteral("1"), {});
    EXPECT_FALSE(handler.isResourceExist(r));
}

TEST_F(ResourcesHandlerTest, UrlFilePathInDirMakesTheFolderAndDropsTheQuery)
{
    const QString folder = m_root.path() + QStringLiteral("/a/b");
    // Neither "a" nor "b" exists yet; the call creates both before it returns the path.
    EXPECT_EQ(getUrlFilePathInDir(QStringLiteral("https://x/f.ttf?x=1"), folder),
              folder + QStringLiteral("/f.ttf"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // With no usable file name the result is the folder and a slash. The ".." below is treated the
    // same way, since appending it would point at the parent folder.
    EXPECT_EQ(getUrlFilePathInDir(QString(), folder), folder + QLatin1Char('/'));
    EXPECT_EQ(getUrlFilePathInDir(QStringLiteral("https://x/.."), folder), folder + QLatin1Char('/'));
}

} // namespace
