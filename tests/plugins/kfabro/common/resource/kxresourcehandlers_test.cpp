/*
 * Exercises the resource handlers, which turn a page's request into local paths, a list of files
 * to fetch and parameters for applying the result. A description goes through checkParams,
 * fillResourcePath, isResourceExist and getDownloadList, and the path step writes into its args
 * what the later steps read. HandlersTest covers this with local files alone, HandlerDownloadTest
 * adds a loopback server and the batch download manager, and HandlerApplyTest hands the finished
 * args to the core library. The application name is global state that some handlers' answers
 * depend on, so tests that set it clear it again.
 */
#include <gtest/gtest.h>

#include "kfabroresourcepaths.h"
#include "kxresourcehandlers.h"

#include "testhttpserver.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxfabrocore.h>
#include <shlobj.h>
#include <windows.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <memory>

namespace control = khost::control;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

namespace {

// Builds a description the way a page sends it. The id goes both into the description and into
// "resInfo", where it replaces an "id" the caller's map may hold.
KxFabroPendingDownload request(const QString &type, const QString &id, const QVariantMap &info)
{
    QVariantMap resInfo = info;
    resInfo.insert(QStringLiteral("id"), id);
    return {type, id, {{QStringLiteral("resType"), type}, {QStringLiteral("resInfo"), resInfo}}};
}

KxResourcesHandler *handler(const char *type)
{
    return KxResourcesHandlerHosts::instance()->getHandler(QLatin1String(type));
}

QString text(const KxFabroPendingDownload &r, const char *key)
{
    return KxResourcesHandler::resInfoText(r, QLatin1String(key));
}

// Makes the missing parent folders first, because QFile does not create them. A failing
// ASSERT_TRUE leaves only this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray pngBytes(QRgb colour)
{
    return testsupport::pngBytes(QSize(3, 2), QColor(colour));
}

// Gives the documents folder with forward use in Qt paths, or an empty string when the system call
// fails. The folder is created if needed, so that tests can put files and links into it.
QString documentsFolder()
{
    WCHAR folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                folder)))
        return QString();
    const QString path = QString::fromUtf16(reinterpret_cast<const char16_t *>(folder));
    QDir().mkpath(path);
    return path;
}

// GoogleTest builds a new fixture for each test, so m_root is made and destroyed around each one
// and files written by one test are not meant for the next.
class HandlersTest : public ::testing::Test
{
protected:
    // This path has no trailing slash while shop() has one. The expected strings below depend on
    // that, since paths are compared as text and a doubled slash counts.
    QString templates() const { return krt::dirs::officeHome() + QStringLiteral("/templates"); }
    QString shop() const { return templates() + QStringLiteral("/fabroresourceshop/"); }
    // Prepared as the caller does: checked, its paths filled.
    KxFabroPendingDownload prepared(const char *type, const QString &id, const QVariantMap &info)
    {
        // A refused description is reported but its paths are still filled, so a test that expects
        // a refusal calls checkParams itself instead of using this helper.
        KxFabroPendingDownload r = request(QLatin1String(type), id, info);
        EXPECT_EQ(handler(type)->checkParams(r), QString()) << type;
        handler(type)->fillResourcePath(r);
        return r;
    }

    testsupport::TemporaryRoot m_root;
};

// ---- Pictures, icons, frames, masks ----

struct PictureCase
{
    const char *name;
    QVariantMap info;
    const char *fileName; // in the picture hover folder; null: no path
};

// The extension comes from the address without its query, so "abc.png?sign=1" gives ".png". A
// watermark or a file type adds its own part to the name, which keeps such variants of picture 123
// in separate files. Separators in the origin are dropped: "../.." becomes "....", and the file
// stays in the hover folder.
TEST_F(HandlersTest, PicturePathsTable)
{
    const QString url = QStringLiteral("https://cdn.example/p/abc.png?sign=1");
    const PictureCase cases[] = {
        {"PlainId", {{"id", "123"}, {"resourceUrl", url}}, "&pky36123&.png"},
        {"OtherOrigin",
         {{"id", "0"}, {"origin", "abc"}, {"third_id", "9"}, {"resourceUrl", url}},
         "&pky730_abc_9&.png"},
        {"ZeroWithoutThirdId", {{"id", "0"}, {"origin", "abc"}, {"resourceUrl", url}}, "&pky100&.png"},
        {"Watermark", {{"id", "123"}, {"waterMark", true}, {"resourceUrl", url}}, "&pky36123&water&.png"},
        {"FileType", {{"id", "123"}, {"file_type", "png"}, {"resourceUrl", url}}, "&pky36123&png&.png"},
        {"EncodedAddress",
         {{"id", "123"}, {"resourceUrl", "https://cdn.example/p/a%20b.jpg"}},
         "&pky36123&.jpg"},
        {"SeparatorsInTheOriginStayInside",
         {{"id", "0"}, {"origin", "../.."}, {"third_id", "x"}, {"resourceUrl", url}},
         "&pky970_...._x&.png"},
        {"NoId", {{"resourceUrl", url}}, nullptr},
    };
    for (const PictureCase &c : cases) {
        // Built by hand because request() would insert an id, and "NoId" needs a description that
        // has none.
        KxFabroPendingDownload r{
            QStringLiteral("pictures"), c.info.value("id").toString(), {{QStringLiteral("resInfo"), c.info}}};
        handler("pictures")->fillResourcePath(r);
        const QString path = text(r, "resourcePath");
        // Without an id no path is written, and an empty path must not count as a resource that is
        // there.
        if (!c.fileName) {
            EXPECT_TRUE(path.isEmpty()) << c.name;
            EXPECT_FALSE(handler("pictures")->isResourceExist(r)) << c.name;
            continue;
        }
        EXPECT_EQ(
            path.toStdString(),
            (templates() + QStringLiteral("/picture_hover/") + QString::fromUtf8(c.fileName)).toStdString())
            << c.name;
    }
    EXPECT_FALSE(handler("pictures")->getApplyParam(QStringLiteral("x")).isValid());
}

// The icon and its hover image share one base name; each takes the extension of its own address,
// and the hover image lies in the "hover" subfolder. Without a "hoverUrl" the hover name is empty.
TEST_F(HandlersTest, IconPathsAndHoverImage)
{
    const QVariantMap info{{"groupId", "g"},
                           {"name", "n"},
                           {"resourceUrl", "https://x/i/x.svg?v=2"},
                           {"hoverUrl", "https://x/i/h.png"}};
    KxFabroPendingDownload r = prepared("icons", QStringLiteral("1"), info);
    EXPECT_EQ(text(r, "resourcePath"), shop() + QStringLiteral("icons//673b313b6e.svg"));
    EXPECT_EQ(handler("icons")->getResourceName(r), shop() + QStringLiteral("icons//hover/673b313b6e.png"));
    EXPECT_EQ(handler("icons")->getApplyParam(QStringLiteral("x")),
              QVariant(QStringList{QStringLiteral("vedurIvodir")}));

    KxFabroPendingDownload noHover =
        prepared("icons", QStringLiteral("1"), {{"resourceUrl", "https://x/i.svg"}});
    EXPECT_TRUE(handler("icons")->getResourceName(noHover).isEmpty());
    // The extension is the address's: a separator in it stays inside the folder.
    KxFabroPendingDownload odd =
        prepared("icons", QStringLiteral("1"), {{"resourceUrl", "https://x/a.b\\..\\..\\c"}});
    EXPECT_EQ(QFileInfo(text(odd, "resourcePath")).absolutePath(), shop() + QStringLiteral("icons"));
}

// The file is named after the id, with the address's extension or ".zip" when there is no address.
// The request with "sAddType" 2 and no address is refused, while the one with 1 passes.
TEST_F(HandlersTest, PictureFrameChecksAndPaths)
{
    const QString folder = templates() + QStringLiteral("/onlinepicframe/download//");
    KxFabroPendingDownload needsUrl =
        request(QStringLiteral("pictureframe"), QStringLiteral("5"), {{"sAddType", 2}});
    EXPECT_EQ(handler("pictureframe")->checkParams(needsUrl),
              QStringLiteral("input json invalid. no resourceUrl."));
    KxFabroPendingDownload r = prepared("pictureframe", QStringLiteral("5"), {{"sAddType", 1}});
    EXPECT_EQ(text(r, "resourcePath"), folder + QStringLiteral("5.zip"));
    r = prepared("pictureframe", QStringLiteral("5"), {{"resourceUrl", "https://x/f/frame.pack"}});
    EXPECT_EQ(text(r, "resourcePath"), folder + QStringLiteral("5.pack"));
    // The last dot of this address is in its host, so the text after it is "y/f/frame". Used as it
    // is, that would lead into subfolders.
    r = prepared("pictureframe", QStringLiteral("5"), {{"resourceUrl", "https://x.y/f/frame"}});
    // absolutePath() gives the folder without its closing slashes, so both are put back before
    // comparing.
    EXPECT_EQ(QFileInfo(text(r, "resourcePath")).absolutePath() + QStringLiteral("//"), folder)
        << "an extension holding separators stays in the frames folder";
    EXPECT_FALSE(handler("pictureframe")->getDownloadList(r).removeDirOnFailure) << "the folder is shared";
}

struct MaskCheckCase
{
    const char *name;
    QVariantMap info;
    const char *error;
};

// One address with one checksum is enough, whether for the mask or for the picture. The error text
// for a missing pair names both alternatives.
TEST_F(HandlersTest, PictureMaskChecksTable)
{
    const MaskCheckCase cases[] = {
        {"NoAddress", {{"maskMd5", "m"}}, "input json invalid. no maskUrl or no picUrl."},
        {"NoChecksum", {{"maskUrl", "https://x/m.png"}}, "input json invalid. no maskMd5 or no picMd5."},
        {"MaskAlone", {{"maskUrl", "https://x/m.png"}, {"maskMd5", "m"}}, ""},
        {"PictureAlone", {{"picUrl", "https://x/p.png"}, {"picMd5", "p"}}, ""},
    };
    for (const MaskCheckCase &c : cases) {
        KxFabroPendingDownload r = request(QStringLiteral("picturemask"), QStringLiteral("8"), c.info);
        EXPECT_EQ(handler("picturemask")->checkParams(r), QLatin1String(c.error)) << c.name;
    }
    // The id becomes a folder name, and ".." would name the parent folder, so it is refused with
    // the same error as a missing id.
    KxFabroPendingDownload noId = request(QStringLiteral("picturemask"), QStringLiteral(".."),
                                          {{"maskUrl", "https://x/m.png"}, {"maskMd5", "m"}});
    EXPECT_EQ(handler("picturemask")->checkParams(noId), QStringLiteral("input json invalid. no id."));
}

// The folder that stands for the address the page did not give counts as
// there; the address it did give needs its regular file.
TEST_F(HandlersTest, PictureMaskWithOneAddressNeedsOnlyThatFile)
{
    KxFabroPendingDownload r = prepared("picturemask", QStringLiteral("8"),
                                        {{"maskUrl", "https://x/m/mask.png?t=1"}, {"maskMd5", "m"}});
    const QString folder = shop() + QStringLiteral("picturemask/8/");
    // The folder already ends in a slash and the handler adds another before the file name, so the
    // doubled slash is part of the expected text. With no picture address nothing follows that
    // slash, and the path is the folder itself.
    EXPECT_EQ(r.args.value("picMaskPath").toString(), folder + QStringLiteral("/mask.png"));
    EXPECT_EQ(r.args.value("picPath").toString(), folder + QLatin1Char('/'));
    EXPECT_EQ(handler("picturemask")->getResourceLocalPath(r), folder);
    EXPECT_FALSE(handler("picturemask")->isResourceExist(r));
    const KxFabroResDownloadInfo info = handler("picturemask")->getDownloadList(r);
    // Only the mask has an address, so there is one file to fetch. Its name drops the query, while
    // the address keeps it for the server.
    ASSERT_EQ(info.files.size(), 1);
    EXPECT_EQ(info.files.first().fileName, QStringLiteral("mask.png"));
    EXPECT_EQ(info.files.first().urls, QStringList{QStringLiteral("https://x/m/mask.png?t=1")});
    EXPECT_EQ(info.files.first().param.resId, QStringLiteral("8"));
    EXPECT_EQ(info.files.first().param.resType, QStringLiteral("picturemask"));
    // The folder belongs to this id alone, so a failed download may remove it whole, unlike the
    // shared folder of the picture frames.
    EXPECT_TRUE(info.removeDirOnFailure);

    QDir().mkpath(folder + QStringLiteral("mask.png")); // a folder of the file's name
    EXPECT_FALSE(handler("picturemask")->isResourceExist(r)) << "a folder is no mask";
    // The folder has to go first, since a file of the same name could not be created beside it.
    QDir().rmdir(folder + QStringLiteral("mask.png"));
    writeFile(folder + QStringLiteral("mask.png"));
    EXPECT_TRUE(handler("picturemask")->isResourceExist(r));
    // The list holds only what is missing, so it is empty once the file is there.
    EXPECT_TRUE(handler("picturemask")->getDownloadList(r).files.isEmpty());

    // An address that names no file gives the folder as its path: not there.
    KxFabroPendingDownload slash =
        prepared("picturemask", QStringLiteral("8"),
                 {{"maskUrl", "https://x/m/mask.png"}, {"picUrl", "https://x/p/"}, {"maskMd5", "m"}});
    EXPECT_FALSE(handler("picturemask")->isResourceExist(slash));
}

// ---- Charts, diagrams, data-source charts ----

TEST_F(HandlersTest, ChartAndDiagramPathsTable)
{
    // The file is called "resource" whatever the address calls it, and only the extension is taken
    // over. The address is decoded before that: "bar%2Exlsx" becomes "bar.xlsx" and gives ".xlsx".
    const struct
    {
        const char *type;
        const char *url;
        const char *expected;
    } cases[] = {
        {"charts", "https://x/c/bar.xlsx?sign=1", "charts/3//resource.xlsx"},
        {"smartgraph", "https://x/c/g.svg", "smartgraph/3//resource.svg"},
        {"charts", "https://x/c/bar%2Exlsx", "charts/3//resource.xlsx"},
    };
    for (const auto &c : cases) {
        KxFabroPendingDownload r = prepared(c.type, QStringLiteral("3"), {{"resourceUrl", c.url}});
        EXPECT_EQ(text(r, "resourcePath"), shop() + QLatin1String(c.expected)) << c.url;
    }
    KxFabroPendingDownload noUrl = request(QStringLiteral("charts"), QStringLiteral("3"), {});
    EXPECT_EQ(handler("charts")->checkParams(noUrl), QStringLiteral("input json invalid. no url."));

    // The same handler answers differently by application name: an invalid value under "qir", the
    // type alone under "zolq".
    QCoreApplication::setApplicationName(QStringLiteral("qir"));
    EXPECT_FALSE(handler("smartgraph")->getApplyParam(QStringLiteral("t")).isValid());
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(handler("smartgraph")->getApplyParam(QStringLiteral("t")),
              QVariant(QStringList{QStringLiteral("t")}));
    // The name outlives the fixture, so it is cleared for the tests that follow.
    QCoreApplication::setApplicationName(QString());
}

// The check asks for "dschart_id", and the plain id does not replace it. The resource counts as
// there although no file was written, so nothing has to be fetched before it is applied.
TEST_F(HandlersTest, DataSourceChartNeedsItsIdOnly)
{
    KxFabroPendingDownload none = request(QStringLiteral("dscharts"), QStringLiteral("4"), {});
    EXPECT_EQ(handler("dscharts")->checkParams(none), QStringLiteral("input json invalid. no dschart_id."));
    KxFabroPendingDownload r = prepared("dscharts", QStringLiteral("4"), {{"dschart_id", "c1"}});
    EXPECT_TRUE(handler("dscharts")->isResourceExist(r));
    EXPECT_EQ(text(r, "resourcePath"), shop() + QStringLiteral("dscharts/4//resource.fabro"));
}

// ---- Text boxes, word art, fonts ----

QVariantMap fontEntry(const QString &url, const QString &name, const QString &id)
{
    // The address lies at the top level, while the name and id sit in the nested "fontInfo".
    return {{"onlineFontUrl", url}, {"fontInfo", QVariantMap{{"name", name}, {"id", id}}}};
}

// The four fonts stand for the four situations: a package already downloaded, one to fetch, a font
// already installed and an entry without an address.
TEST_F(HandlersTest, TextBoxFetchesOnlyTheFontsItLacks)
{
    const QString folder = shop() + QStringLiteral("textbox/6/");
    // A file of the font's name in this folder is what makes the third entry count as installed.
    writeFile(krt::dirs::officeHome() + QStringLiteral("/fabroFonts/Installed.ttf"));
    const QVariantList fonts{
        fontEntry("https://x/f/have.zip", "Have", "f1"), fontEntry("https://x/f/need.zip?k=1", "Need", "f2"),
        fontEntry("https://x/f/inst.zip", "Installed", "f3"), fontEntry("", "NoAddress", "f4")};
    KxFabroPendingDownload r = prepared(
        "textbox", QStringLiteral("6"),
        {{"resourceUrl", "https://x/t/box.txt"}, {"fontList", fonts}, {"resourcePath", "/page/path"}});
    EXPECT_EQ(r.args.value("resTLPath").toString(), folder + QStringLiteral("/box.txt"));
    const QVariantList list = r.args.value("resFontList").toList();
    // Entries are filled in place and none is dropped, so an index here matches the page's list.
    // The entry without an address gets an empty path.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1].toMap().value("resFontZipPath").toString(), folder + QStringLiteral("/need.zip"));
    EXPECT_TRUE(list[3].toMap().value("resFontZipPath").toString().isEmpty());
    EXPECT_EQ(text(r, "resourcePath"), QStringLiteral("/page/path")) << "the page's value is left alone";

    writeFile(folder + QStringLiteral("have.zip"));
    KxFabroResDownloadInfo info = handler("textbox")->getDownloadList(r);
    // The box itself and "need.zip" remain: "have.zip" was written above, "Installed" is in the
    // fonts folder, and the last entry has no address to fetch from.
    ASSERT_EQ(info.files.size(), 2);
    EXPECT_EQ(info.files[0].fileName, QStringLiteral("box.txt"));
    EXPECT_EQ(info.files[0].param.resType, QStringLiteral("textbox"));
    EXPECT_EQ(info.files[1].fileName, QStringLiteral("need.zip"));
    // A font is downloaded under its own id and the type "font", not under those of the text box
    // that asked for it.
    EXPECT_EQ(info.files[1].param.resId, QStringLiteral("f2"));
    EXPECT_EQ(info.files[1].param.resType, QStringLiteral("font"));

    writeFile(folder + QStringLiteral("box.txt"));
    // The text alone is not enough, as "need.zip" is still missing.
    EXPECT_FALSE(handler("textbox")->isResourceExist(r));
    writeFile(folder + QStringLiteral("need.zip"));
    // The entry without an address does not hold the text box back, though no file stands for it.
    EXPECT_TRUE(handler("textbox")->isResourceExist(r));
    EXPECT_TRUE(handler("textbox")->getDownloadList(r).files.isEmpty());
}

// The package comes first in the download list and the font second, and the font goes under its
// own id and type. The resource is there once the package is on disk and the font is either not
// asked for or available.
TEST_F(HandlersTest, WordArtPackageAndFont)
{
    const QString folder = shop() + QStringLiteral("wordart/7/");
    KxFabroPendingDownload r = prepared("wordart", QStringLiteral("7"),
                                        {{"resourceUrl", "https://x/w/art.zip?s=1"},
                                         {"onlineFontUrl", "https://x/w/font.zip"},
                                         {"fontInfo", QVariantMap{{"name", "Fancy.ttf"}, {"id", "f9"}}}});
    EXPECT_EQ(r.args.value("resZipPath").toString(), folder + QStringLiteral("/art.zip"));
    EXPECT_EQ(r.args.value("onlineFontZipPath").toString(), folder + QStringLiteral("/font.zip"));
    KxFabroResDownloadInfo info = handler("wordart")->getDownloadList(r);
    ASSERT_EQ(info.files.size(), 2);
    EXPECT_EQ(info.files[1].param.resId, QStringLiteral("f9"));
    EXPECT_EQ(info.files[1].param.resType, QStringLiteral("font"));

    writeFile(folder + QStringLiteral("art.zip"));
    EXPECT_FALSE(handler("wordart")->isResourceExist(r));
    // "font.zip" is never written in this test, so the installed font alone has to satisfy the
    // second check.
    writeFile(krt::dirs::officeHome() + QStringLiteral("/fabroFonts/Fancy.ttf"));
    EXPECT_TRUE(handler("wordart")->isResourceExist(r))
        << "the name before its first dot is the installed font";

    // "art.zip" is still on disk from above, and without a font in the request it is all that is
    // needed.
    KxFabroPendingDownload noFont =
        prepared("wordart", QStringLiteral("7"), {{"resourceUrl", "https://x/w/art.zip"}});
    EXPECT_TRUE(handler("wordart")->isResourceExist(noFont));
    EXPECT_TRUE(handler("wordart")->getDownloadList(noFont).files.isEmpty());
}

// The three addresses belong to one file entry as alternatives, with "resourceUrl" first and the
// optional ones in the page's order. The local name comes from the first address without its
// query, whichever address delivers the file.
TEST_F(HandlersTest, FontTriesEveryAddressInOrder)
{
    KxFabroPendingDownload r =
        prepared("font", QStringLiteral("2"),
                 {{"resourceUrl", "https://x/f/a.ttf?x=1"},
                  {"optionCdnUrlList", QStringList{"https://y/a.ttf", "https://z/a.ttf"}}});
    EXPECT_EQ(text(r, "resourcePath"), shop() + QStringLiteral("font/2//a.ttf"));
    const KxFabroResDownloadInfo info = handler("font")->getDownloadList(r);
    ASSERT_EQ(info.files.size(), 1);
    EXPECT_EQ(info.files[0].urls,
              (QStringList{"https://x/f/a.ttf?x=1", "https://y/a.ttf", "https://z/a.ttf"}));
    EXPECT_EQ(info.files[0].fileName, QStringLiteral("a.ttf"));
    EXPECT_EQ(info.files[0].param.resType, QStringLiteral("font"));
    EXPECT_EQ(handler("font")->getApplyParam(QStringLiteral("t")).toStringList(),
              (QStringList{"openWorkBench", "font", "fontByPic", "bNewHoverImage"}));
}

// An address ending in "/" names the font's folder: a folder is never taken
// for the font.
TEST_F(HandlersTest, AFontAddressThatNamesNoFileIsNeverThere)
{
    KxFabroPendingDownload r = prepared("font", QStringLiteral("2"), {{"resourceUrl", "https://x/f/"}});
    // The test makes no folder itself, so preparing the request has created it. A check for mere
    // existence would therefore take it for the font.
    EXPECT_TRUE(QFileInfo(text(r, "resourcePath")).isDir());
    EXPECT_FALSE(handler("font")->isResourceExist(r));
}

// ---- Templates, data reports, smart templates ----

TEST_F(HandlersTest, TemplatePathsTable)
{
    // The page's name goes into a folder named after the address's file, "t123", and takes the
    // address's extension: "Q1?.docx" loses the "?" and its own ending and becomes "t123/Q1.dotx".
    // Dropping the backslashes turns "..\\..\\evil" into "....evil", a plain name. If nothing
    // usable is left, as with "?*:|" or a name that comes down to "..", the address's own name is
    // used without the folder.
    const struct
    {
        const char *name;
        const char *type;
        const char *fileName;
        const char *expected;
    } cases[] = {
        {"PagesNameInASubFolder", "template", "Q1?.docx", "template/9//t123/Q1.dotx"},
        {"EmptyName", "template", "", "template/9//t123.dotx"},
        {"OnlyRemovedCharacters", "template", "?*:|", "template/9//t123.dotx"},
        {"SeparatorsAndDotDotStayInside", "datareport", "..\\..\\evil.docx",
         "datareport/9//t123/....evil.dotx"},
        {"DotDotName", "template", "...docx", "template/9//t123.dotx"},
    };
    for (const auto &c : cases) {
        KxFabroPendingDownload r =
            request(QLatin1String(c.type), QStringLiteral("9"),
                    {{"resourceUrl", "https://x/t/t123.dotx"}, {"fileName", c.fileName}});
        // Set to true before the paths are filled, so the false expected below must have been
        // written by the handler. This is why prepared() is not used here.
        r.args.insert(QStringLiteral("applyResWithoutDocTab"), true);
        handler(c.type)->fillResourcePath(r);
        EXPECT_EQ(text(r, "resourcePath"), shop() + QLatin1String(c.expected)) << c.name;
        EXPECT_EQ(r.args.value("applyResWithoutDocTab"), QVariant(false)) << c.name;
    }
    EXPECT_EQ(handler("template")->getApplyParam(QStringLiteral("t")).toStringList(),
              (QStringList{"t", "openWorkBench", "applyResWithoutDocTab"}));
    EXPECT_EQ(handler("datareport")->getApplyParam(QStringLiteral("t")).toStringList(),
              (QStringList{"t", "applyResWithoutDocTab"}));
}

// The deck and each slide have their own address and local file, all in one folder shared by the
// smart templates. The paths are written as "file_name" beside each address, and "resourcePath"
// stays empty.
TEST_F(HandlersTest, SmartTemplateFetchesWhatIsMissingWithItsLongTimeout)
{
    const QString folder = templates() + QStringLiteral("/zolqassist/onlinetemplates/online/");
    const QVariantMap templ{{"mb_url", "https://x/s/deck.pptx"}};
    const QVariantList slides{QVariantMap{{"mb_url", "https://x/s/s1.pptx"}},
                              QVariantMap{{"mb_url", "https://x/s/s2.pptx"}}};
    KxFabroPendingDownload r =
        prepared("smarttemplate", QStringLiteral("11"), {{"template", templ}, {"slides", slides}});
    // toMap() and toList() give copies, so the handler has to put the changed maps back into
    // "resInfo" for the paths to be seen here.
    const QVariantMap info = KxResourcesHandler::resInfo(r);
    EXPECT_EQ(info.value("template").toMap().value("file_name").toString(),
              folder + QStringLiteral("deck.pptx"));
    EXPECT_EQ(info.value("slides").toList()[1].toMap().value("file_name").toString(),
              folder + QStringLiteral("s2.pptx"));
    EXPECT_TRUE(info.value("resourcePath").toString().isEmpty());

    writeFile(folder + QStringLiteral("deck.pptx"));
    writeFile(folder + QStringLiteral("s1.pptx"));
    // One missing slide is enough for the whole resource to count as missing, and the list below
    // then names that slide alone.
    EXPECT_FALSE(handler("smarttemplate")->isResourceExist(r));
    const KxFabroResDownloadInfo list = handler("smarttemplate")->getDownloadList(r);
    ASSERT_EQ(list.files.size(), 1);
    EXPECT_EQ(list.files[0].fileName, QStringLiteral("s2.pptx"));
    EXPECT_EQ(list.files[0].param.timeout, 600000);
    // Both sides are cleaned because a trailing or doubled slash makes no difference to the folder
    // meant.
    EXPECT_EQ(QDir::cleanPath(list.saveDir), QDir::cleanPath(folder));

    // The deck is still on disk from above, and with no slides in the request it completes the
    // resource.
    KxFabroPendingDownload noSlides = prepared("smarttemplate", QStringLiteral("11"), {{"template", templ}});
    EXPECT_TRUE(handler("smarttemplate")->isResourceExist(noSlides));

    // The parameter is given under "vyp" and not under "zolq", the opposite of what "zolq" gets
    // from the "smartgraph" handler.
    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    EXPECT_EQ(handler("smarttemplate")->getApplyParam(QStringLiteral("t")),
              QVariant(QStringList{QStringLiteral("t")}));
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_FALSE(handler("smarttemplate")->getApplyParam(QStringLiteral("t")).isValid());
    QCoreApplication::setApplicationName(QString());
}

// Without "template" its file name would be the shared folder itself.
TEST_F(HandlersTest, ASmartTemplateWithoutItsTemplateIsNeverThere)
{
    KxFabroPendingDownload r = prepared("smarttemplate", QStringLiteral("11"), {});
    EXPECT_TRUE(
        QFileInfo(KxResourcesHandler::resInfo(r).value("template").toMap().value("file_name").toString())
            .isDir());
    EXPECT_FALSE(handler("smarttemplate")->isResourceExist(r));
    EXPECT_TRUE(handler("smarttemplate")->getDownloadList(r).files.isEmpty())
        << "no address, nothing to fetch";
}

// ---- Sounds, videos, commercial files ----

TEST_F(HandlersTest, SoundAndVideoPaths)
{
    // These types keep the address's own file name. The query is cut off and the rest decoded, so
    // "clip%20one.mp4" is stored as "clip one.mp4".
    KxFabroPendingDownload sound =
        prepared("sound", QStringLiteral("12"), {{"resourceUrl", "https://x/m/ring.mp3?t=5"}});
    EXPECT_EQ(text(sound, "resourcePath"), shop() + QStringLiteral("sound/12//ring.mp3"));
    KxFabroPendingDownload video =
        prepared("video", QStringLiteral("13"), {{"resourceUrl", "https://x/m/clip%20one.mp4"}});
    EXPECT_EQ(text(video, "resourcePath"), shop() + QStringLiteral("video/13//clip one.mp4"));
    QCoreApplication::setApplicationName(QStringLiteral("vyp"));
    EXPECT_EQ(handler("sound")->getApplyParam(QStringLiteral("t")).toStringList(),
              (QStringList{"t", "openWorkBench"}));
    EXPECT_FALSE(handler("video")->getApplyParam(QStringLiteral("t")).isValid());
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_FALSE(handler("sound")->getApplyParam(QStringLiteral("t")).isValid());
    QCoreApplication::setApplicationName(QString());
}

// A set of files to create, the path the page asks for and the path the handler must settle on.
struct CommercialCase
{
    const char *name;
    QStringList existing; // files made first, relative to the documents folder
    QString page;         // the page's "resourcePath", relative to the documents folder
    QString expected;     // empty: no path
};

// A name that is taken gets the first free number: with "a.docx" and "a(1).docx" there, the result
// is "a(2).docx". The number goes before the extension, and a name with two dots is cut at the
// first one, so "a.b.docx" gives "a(1).docx".
TEST_F(HandlersTest, CommercialFileTakesAFreeNumberedName)
{
    const QString docs = documentsFolder();
    ASSERT_FALSE(docs.isEmpty());
    // The plain name and the numbers 1 to 100 make 101 files, which uses up the names the handler
    // tries.
    QStringList all100{"c.docx"};
    for (int i = 1; i <= 100; ++i)
        all100 << QStringLiteral("c(%1).docx").arg(i);
    const CommercialCase cases[] = {
        {"Missing", {}, "n/new.docx", "n/new.docx"},
        {"TwoTaken", {"a/a.docx", "a/a(1).docx"}, "a/a.docx", "a/a(2).docx"},
        {"TwoDots", {"b/a.b.docx"}, "b/a.b.docx", "b/a(1).docx"},
        {"AFolderIsFree", {}, "d/f.docx", "d/f.docx"},
        {"AllNamesTaken", all100, "c.docx", ""},
    };
    // A folder called "f.docx" does not make that name taken; only files do.
    QDir().mkpath(docs + QStringLiteral("/d/f.docx/inner"));
    for (const CommercialCase &c : cases) {
        for (const QString &file : c.existing)
            writeFile(docs + QLatin1Char('/') + file);
        KxFabroPendingDownload r = request(
            QStringLiteral("commercial"), QStringLiteral("14"),
            {{"resourceUrl", "https://x/c/file.docx"}, {"resourcePath", docs + QLatin1Char('/') + c.page}});
        handler("commercial")->fillResourcePath(r);
        const QString expected = c.expected.isEmpty() ? QString() : docs + QLatin1Char('/') + c.expected;
        EXPECT_EQ(text(r, "resourcePath"), expected) << c.name;
        // When no name is free the path is emptied. Keeping the page's path would make the
        // existing "c.docx" look like the downloaded resource.
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(handler("commercial")->isResourceExist(r))
                << c.name << ": an unrelated file is no resource";
            EXPECT_TRUE(handler("commercial")->getDownloadList(r).files.isEmpty()) << c.name;
        }
    }
}

// The path comes from the page, so it is accepted only below the documents, templates or module
// data folder, judged by where it really leads.
TEST_F(HandlersTest, CommercialPathIsConfinedToDocumentsAndResourceFolders)
{
    const QString docs = documentsFolder();
    const QString outside = m_root.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(outside);
    // The target folder is made before the link, so that the link resolves to a real place outside
    // the documents folder.
    QFile::link(outside, docs + QStringLiteral("/link"));
    // The ".." and link cases begin with the documents folder as text but lead out of it. The
    // sibling case, such as "Documentsx/a.docx" beside "Documents", shows that the prefix must end
    // at a separator. The documents folder itself is refused because it names no file.
    const struct
    {
        const char *name;
        QString path;
        bool allowed;
    } cases[] = {
        {"Documents", docs + QStringLiteral("/x/a.docx"), true},
        {"TemplatesFolder", templates() + QStringLiteral("/a.docx"), true},
        {"ModuleData", getModuleDataPath() + QStringLiteral("/a.docx"), true},
        {"Outside", outside + QStringLiteral("/a.docx"), false},
        {"DotDotOut", docs + QStringLiteral("/../a.docx"), false},
        {"LinkOut", docs + QStringLiteral("/link/a.docx"), false},
        {"Relative", QStringLiteral("a.docx"), false},
        {"DocumentsItself", docs, false},
        {"SiblingWithTheSamePrefix", docs + QStringLiteral("x/a.docx"), false},
        {"Empty", QString(), false},
    };
    for (const auto &c : cases) {
        KxFabroPendingDownload r = request(QStringLiteral("commercial"), QStringLiteral("14"),
                                           {{"resourceUrl", "https://x/c/a.docx"}, {"resourcePath", c.path}});
        EXPECT_EQ(handler("commercial")->checkParams(r).isEmpty(), c.allowed) << c.name;
        // The paths are filled even after a refusal, which shows that this step clears a path
        // outside the folders without relying on checkParams.
        handler("commercial")->fillResourcePath(r);
        EXPECT_EQ(text(r, "resourcePath").isEmpty(), !c.allowed) << c.name;
    }
    KxFabroPendingDownload r =
        prepared("commercial", QStringLiteral("14"),
                 {{"resourceUrl", "https://x/c/a.docx"}, {"resourcePath", docs + "/k/a.docx"}});
    // The folder is one the page chose among the user's documents and may hold other files, so a
    // failed download must not remove it.
    EXPECT_FALSE(handler("commercial")->getDownloadList(r).removeDirOnFailure);
}

// ---- Downloads from a loopback server, and the apply ----

class HandlerDownloadTest : public HandlersTest
{
protected:
    void SetUp() override
    {
        // The server is started first; if that fails, the ASSERT ends the setup and the test body
        // does not run.
        ASSERT_TRUE(m_server.start());
        m_app.reset(new KCoreApplication);
    }
    QString url(const QString &path) const { return m_server.url(path).toString(); }

    // Starts the description's batch as the page's insertion does; answers
    // whether it succeeded.
    bool download(KxFabroPendingDownload &r)
    {
        // The handler is found by the description's own type, so one helper serves the tests of
        // different types.
        KxResourcesHandler *h = KxResourcesHandlerHosts::instance()->getHandler(r.resType);
        const KxFabroResDownloadInfo info = h->getDownloadList(r);
        KFabroBatchDownloadMgr *manager = KFabroBatchDownloadMgr::instance();
        const QString resId = KFabroBatchDownloadMgr::resourceId(r.resType, r.id);
        // 0 means no answer yet, 1 success and -1 failure.
        int outcome = 0;
        // Both signals are connected before the start, so an answer sent during startDownload() is
        // not lost. The manager is shared, so answers for other resource ids are ignored.
        const auto ok =
            QObject::connect(manager, &KFabroBatchDownloadMgr::downloadSuccess, [&](const QString &id) {
                if (id == resId)
                    outcome = 1;
            });
        const auto failed = QObject::connect(manager, &KFabroBatchDownloadMgr::downloadError,
                                             [&](const QString &id, KFabroDownloadErrorInfo) {
                                                 if (id == resId)
                                                     outcome = -1;
                                             });
        const bool started = manager->startDownload(r.resType, r.id, info.saveDir, info.files,
                                                    info.removeDirOnFailure, QString(), {});
        // A start that is refused brings no answer to wait for. After a start, the wait ends with
        // the first answer or when its limit of 10000 runs out, which is reported as a failure.
        if (started) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return outcome != 0; }, 10000));
        }
        // The lambdas refer to local variables, so they must be disconnected before this function
        // returns.
        QObject::disconnect(ok);
        QObject::disconnect(failed);
        testsupport::deliverDeferredDeletes();
        return started && outcome == 1;
    }

    // Members are destroyed in reverse order of declaration, so the application goes before the
    // server.
    TestHttpServer m_server;
    std::unique_ptr<KCoreApplication> m_app;
};

// A failed picture removes nothing of the picture cache that all pictures share.
TEST_F(HandlerDownloadTest, AFailedPictureLeavesTheSharedCache)
{
    const QString hover = templates() + QStringLiteral("/picture_hover/");
    writeFile(hover + QStringLiteral("&pky11&.png"), "cached");
    // The server answers 404 for the picture, while another picture's file already lies in the
    // same folder.
    m_server.setResponse(QStringLiteral("/p/gone.png"), HttpResponse::text("no", 404));
    KxFabroPendingDownload r =
        prepared("pictures", QStringLiteral("2"), {{"resourceUrl", url("/p/gone.png")}});
    EXPECT_FALSE(download(r));
    EXPECT_TRUE(QFileInfo(hover).isDir());
    EXPECT_TRUE(QFileInfo(hover + QStringLiteral("&pky11&.png")).isFile()) << "another picture's file stays";
    EXPECT_FALSE(QFileInfo::exists(text(r, "resourcePath")));
}

// The deck can be fetched but its slide cannot, so the batch fails as a whole. It must take back
// the deck it wrote and leave the template that was there before.
TEST_F(HandlerDownloadTest, AFailedSmartTemplateLeavesTheOtherTemplates)
{
    const QString folder = templates() + QStringLiteral("/zolqassist/onlinetemplates/online/");
    writeFile(folder + QStringLiteral("other.pptx"), "other");
    m_server.setResponse(QStringLiteral("/s/deck.pptx"), HttpResponse::text("deck"));
    m_server.setResponse(QStringLiteral("/s/s1.pptx"), HttpResponse::text("no", 500));
    KxFabroPendingDownload r =
        prepared("smarttemplate", QStringLiteral("11"),
                 {{"template", QVariantMap{{"mb_url", url("/s/deck.pptx")}}},
                  {"slides", QVariantList{QVariantMap{{"mb_url", url("/s/s1.pptx")}}}}});
    EXPECT_FALSE(download(r));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("other.pptx")).isFile());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("s1.pptx")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("deck.pptx"))) << "what this batch made goes";
}

// The first address answers 404 and the second delivers, so the bytes in the file show which one
// was used.
TEST_F(HandlerDownloadTest, AFontComesFromItsSecondAddressWhenTheFirstFails)
{
    m_server.setResponse(QStringLiteral("/f/a.ttf"), HttpResponse::text("no", 404));
    m_server.setResponse(QStringLiteral("/g/a.ttf"), HttpResponse::text("font-bytes"));
    KxFabroPendingDownload r =
        prepared("font", QStringLiteral("2"),
                 {{"resourceUrl", url("/f/a.ttf")}, {"optionCdnUrlList", QStringList{url("/g/a.ttf")}}});
    ASSERT_TRUE(download(r));
    EXPECT_TRUE(handler("font")->isResourceExist(r));
    QFile file(text(r, "resourcePath"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("font-bytes"));
}

TEST_F(HandlerDownloadTest, ACommercialDownloadKeepsItsFolderOnFailure)
{
    const QString docs = documentsFolder();
    m_server.setResponse(QStringLiteral("/c/file.docx"), HttpResponse::text("no", 404));
    const QString target = docs + QStringLiteral("/fresh/file.docx");
    KxFabroPendingDownload r = prepared("commercial", QStringLiteral("14"),
                                        {{"resourceUrl", url("/c/file.docx")}, {"resourcePath", target}});
    // The folder exists before the download starts, so its survival shows that a failure leaves
    // the target's folder alone.
    QDir().mkpath(docs + QStringLiteral("/fresh"));
    EXPECT_FALSE(download(r));
    EXPECT_TRUE(QFileInfo(docs + QStringLiteral("/fresh")).isDir());
}

// The prepared request goes to the core library as {"type", "extInfo"}: the
// stand-in applies it to the document from the keys the handler wrote.
class HandlerApplyTest : public HandlerDownloadTest
{
protected:
    // The application name is set before the document is opened, and the window is made current
    // only once there is a document. TearDown() clears the name afterwards.
    KxDocument *openDocument(const char *app, const char *name)
    {
        QCoreApplication::setApplicationName(QLatin1String(app));
        control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        KxDocument *document = control::openDocument(QLatin1String(name));
        control::setCurrentMainWindow(&m_window);
        return document;
    }
    void TearDown() override { QCoreApplication::setApplicationName(QString()); }
    static int apply(const KxFabroPendingDownload &r)
    {
        fabro::KxFabroCore *core = fabro::KxFabroCore::instance();
        EXPECT_NE(core, nullptr);
        // A missing core library is reported by the check above and answered with -1, which fails
        // the callers' comparison with 0 without using the null pointer.
        return core ? core->applyResource(
                          {{QStringLiteral("type"), r.resType}, {QStringLiteral("extInfo"), r.args}})
                    : -1;
    }

    // A derived fixture's members are destroyed before those of its base, so the window is gone
    // before the application object is.
    KxMainWindow m_window;
};

TEST_F(HandlerApplyTest, ADownloadedPictureBecomesAShapeWithItsPixels)
{
    testsupport::inOwnProcess([&] {
        KxDocument *document = openDocument("vyp", "deck.pptx");
        // The new presentation gets a slide so that there is a page 0 for the shape to land on.
        document->addSlide();
        m_server.setResponse(QStringLiteral("/p/blue.png"), HttpResponse::text(pngBytes(qRgb(0, 0, 255))));
        KxFabroPendingDownload r =
            prepared("pictures", QStringLiteral("31"), {{"resourceUrl", url("/p/blue.png")}});
        // Checked before and after the download, so the file that is applied must be the one just
        // fetched.
        EXPECT_FALSE(handler("pictures")->isResourceExist(r));
        ASSERT_TRUE(download(r));
        ASSERT_TRUE(handler("pictures")->isResourceExist(r));
        ASSERT_EQ(apply(r), 0);
        const QList<KxShapePtr> shapes = document->shapes(0);
        ASSERT_EQ(shapes.size(), 1);
        // (2, 1) is the last pixel of the 3 by 2 image, since both coordinates count from 0.
        EXPECT_EQ(shapes.first()->picture.image().pixel(2, 1), qRgb(0, 0, 255));
    });
}

TEST_F(HandlerApplyTest, ADownloadedTextBoxBecomesATextBoxWithItsText)
{
    testsupport::inOwnProcess([&] {
        KxDocument *document = openDocument("zolq", "letter.docx");
        m_server.setResponse(QStringLiteral("/t/box.txt"), HttpResponse::text("Hello box"));
        m_server.setResponse(QStringLiteral("/t/font.zip"), HttpResponse::text("zip"));
        // The text box handler leaves the page's "resourcePath" as it is, so the expected text can
        // only appear if the apply reads the path the handler wrote under its own key.
        KxFabroPendingDownload r =
            prepared("textbox", QStringLiteral("32"),
                     {{"resourceUrl", url("/t/box.txt")},
                      {"fontList", QVariantList{fontEntry(url("/t/font.zip"), "Box", "f1")}},
                      {"resourcePath", "/etc/passwd"}});
        ASSERT_TRUE(download(r));
        ASSERT_TRUE(handler("textbox")->isResourceExist(r));
        ASSERT_EQ(apply(r), 0);
        const QList<KxShapePtr> shapes = document->shapes(document->currentPage());
        ASSERT_EQ(shapes.size(), 1);
        EXPECT_EQ(shapes.first()->text(), QStringLiteral("Hello box"));
    });
}

// Each type's handler writes the keys its apply reads: the apply succeeds
// from them alone, with the page's "resourcePath" pointing elsewhere.
TEST_F(HandlerApplyTest, EachTypeAppliesFromTheKeysItsHandlerWrote)
{
    testsupport::inOwnProcess([&] {
        KxDocument *document = openDocument("vyp", "deck.pptx");
        document->addSlide();
        const QByteArray png = pngBytes(qRgb(9, 9, 9));
        for (const char *path : {"/r/mask.png", "/r/pic.png"})
            m_server.setResponse(QLatin1String(path), HttpResponse::text(png));
        // These files hold only the word "bytes", so the cases depend on the paths and keys and
        // not on valid package contents.
        for (const char *path : {"/r/art.zip", "/r/chart.xlsx", "/r/deck.pptx", "/r/slide.pptx", "/r/t.potx"})
            m_server.setResponse(QLatin1String(path), HttpResponse::text("bytes"));
        // The number of shapes expected on the first slide differs by type: a mask with its
        // picture makes one shape together, while both kinds of template add none.
        const struct
        {
            const char *type;
            QVariantMap info;
            int shapesAdded;
        } cases[] = {
            {"picturemask",
             {{"maskUrl", url("/r/mask.png")},
              {"picUrl", url("/r/pic.png")},
              {"maskMd5", "m"},
              {"picMd5", "p"}},
             1},
            {"wordart", {{"resourceUrl", url("/r/art.zip")}}, 1},
            {"charts", {{"resourceUrl", url("/r/chart.xlsx")}}, 1},
            {"smarttemplate",
             {{"template", QVariantMap{{"mb_url", url("/r/deck.pptx")}}},
              {"slides", QVariantList{QVariantMap{{"mb_url", url("/r/slide.pptx")}}}}},
             0},
            {"template", {{"resourceUrl", url("/r/t.potx")}, {"fileName", "Mine.pptx"}}, 0},
        };
        for (const auto &c : cases) {
            QVariantMap info = c.info;
            // Added after the case's own values, so each description carries a page path that
            // leads to no downloaded file.
            info.insert(QStringLiteral("resourcePath"), m_root.path() + QStringLiteral("/page-given"));
            KxFabroPendingDownload r = request(QLatin1String(c.type), QStringLiteral("40"), info);
            ASSERT_EQ(handler(c.type)->checkParams(r), QString()) << c.type;
            handler(c.type)->fillResourcePath(r);
            // The types share the id 40, but each keeps its files in a place of its own, so
            // nothing is there before its download.
            ASSERT_FALSE(handler(c.type)->isResourceExist(r)) << c.type;
            ASSERT_TRUE(download(r)) << c.type;
            ASSERT_TRUE(handler(c.type)->isResourceExist(r)) << c.type;
            // The document is shared by the cases and keeps the shapes of earlier ones, so the
            // count is compared with the one just before the apply.
            const int before = document->shapes(0).size();
            EXPECT_EQ(apply(r), 0) << c.type;
            EXPECT_EQ(document->shapes(0).size(), before + c.shapesAdded) << c.type;
        }
    });
}

} // namespace
