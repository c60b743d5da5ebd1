/*
 * Checks that files named in an item's content are stored without depending on where the item
 * folder lies, and get full paths again on loading. A test usually writes an item with save, which
 * returns the content found in the itemdata file, and reads it back with load. Where a record has
 * to hold something writeItemData would not store, the test writes itemdata by hand. Saving can
 * also copy pictures into the folder, so files on disk are checked along with the text. The stored
 * form depends on the item's type, and for type 0x20 on its source too.
 */
#include <gtest/gtest.h>

#include "itemtestsupport.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include "itemcontentpaths.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "kxmultiitemdata.h"

#include <jsonhelper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// The id of the one item used here, and the name of its folder among both the history and the
// collected items.
const char kMd5[] = "abcdefabcdefabcdefabcdefabcdef01";

QString md5()
{
    return QLatin1String(kMd5);
}

void writePicture(const QString &path, Qt::GlobalColor colour = Qt::red)
{
    // QImage::save does not create folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    // The format is named because some of these files, such as viewdata and 13_1, have no suffix
    // from which Qt could tell it.
    ASSERT_TRUE(image.save(path, "PNG"));
}

// How a page names a local file on this platform.
QString fileSource(const QString &absolutePath)
{
    return QStringLiteral("file://") + absolutePath;
}

QString storedContent()
{
    // Reads the record from disk and not through readItemData, which would turn the stored names
    // back into full paths. A missing file or broken JSON gives an empty string.
    return QJsonDocument::fromJson(readFile(getDefaultItemDir() + md5() + QStringLiteral("/itemdata")))
        .object()
        .value(QStringLiteral("content"))
        .toString();
}

class ItemContentPathsTest : public ::testing::Test
{
protected:
    // With the folder in place before the first save, a test can put data files beside the record
    // to come.
    void SetUp() override { QDir().mkpath(historyFolder()); }

    QString historyFolder() const { return getDefaultItemDir() + md5(); }
    QString pictures() const { return m_root.path() + QStringLiteral("/pictures"); }

    // Writes the item through writeItemData; the stored content.
    QString save(int type, const QString &content, const QString &source = QString())
    {
        clpbrd::KxMultiItemData item;
        item.md5 = md5();
        item.type = type;
        item.content = content;
        item.source = source;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is
        // reported and the test goes on.
        EXPECT_TRUE(writeItemData(&item));
        return storedContent();
    }

    QString load(bool collected = false)
    {
        // With collected set, the copy in the user's collect folder is read; copyItemToCollectDir
        // has to have made it first.
        const std::unique_ptr<clpbrd::KxMultiItemData> item = readItemData(md5(), collected);
        EXPECT_TRUE(item);
        // EXPECT_TRUE does not stop the test, so a missing item must not be dereferenced here.
        return item ? item->content : QString();
    }

    testsupport::TemporaryRoot m_root;
};

TEST_F(ItemContentPathsTest, TheKindOfContentFollowsTypeAndSource)
{
    // HTML goes by the bit 0x1, as 0x3 and 0x11 show. Files go by the whole type: 0x4 and 0x40
    // count, 0x14 and 0x24 do not. Type 0x20 is decided by the source in any letter case: HTML
    // from zolq.exe, a file from qir.exe or vyp.exe, and neither without a source.
    struct Case
    {
        int type;
        const char *source;
        bool html;
        bool file;
    };
    const Case cases[] = {
        {0x1, "", true, false},         {0x3, "", true, false},         {0x11, "", true, false},
        {0x20, "ZOLQ.EXE", true, false}, {0x20, "qir.exe", false, true}, {0x20, "Vyp.exe", false, true},
        {0x20, "", false, false},       {0x4, "", false, true},         {0x40, "", false, true},
        {0x14, "", false, false},       {0x24, "", false, false},       {0x10000, "", false, false},
        {0x2, "", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 from %2").arg(c.type).arg(QLatin1String(c.source)).toStdString());
        const QVariantMap item{{QStringLiteral("type"), c.type}, {QStringLiteral("source"), QLatin1String(c.source)}};
        EXPECT_EQ(isHtmlContentItem(item), c.html);
        EXPECT_EQ(isFileContentItem(item), c.file);
    }
    EXPECT_FALSE(isHtmlContentItem(QVariantMap()));
    EXPECT_FALSE(isFileContentItem(QVariantMap()));
}

TEST_F(ItemContentPathsTest, TagAndAttributePatterns)
{
    // The search heeds letter case and runs across line ends: the upper-case tag is passed over,
    // and the tag broken over two lines is found.
    EXPECT_EQ(imgTags(QStringLiteral("<p><img src=\"a\"><IMG src=\"b\"> <img\nsrc=c/></p>")),
              (QStringList{QStringLiteral("<img src=\"a\">"), QStringLiteral("<img\nsrc=c/>")}));
    struct Case
    {
        const char *tag;
        const char *first;
        const char *value;
    };
    // The two functions part at a blank. In the first row firstSrcAttribute stops after the a,
    // while srcAttributeValue reads on to the closing quote and returns the value with its quotes.
    // A value without quotes is seen by firstSrcAttribute only. Of two src attributes the first
    // counts.
    const Case cases[] = {
        {R"(<img alt="x" src="file:///a b.png">)", R"(src="file:///a)", R"("file:///a b.png")"},
        {R"(<img src=plain.png width=3>)", "src=plain.png", ""},
        {R"(<img src="q.png" src="r.png">)", R"(src="q.png")", R"("q.png")"},
        {R"(<img src=\"esc.png\">)", R"(src=\")", R"("esc.png")"},
        {R"(<img alt="none">)", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(firstSrcAttribute(QString::fromUtf8(c.tag)), QString::fromUtf8(c.first));
        EXPECT_EQ(srcAttributeValue(QString::fromUtf8(c.tag)), QString::fromUtf8(c.value));
    }
}

TEST_F(ItemContentPathsTest, AnHtmlPictureIsCopiedInAndLoadsFromTheItemFolder)
{
    const QString picture = pictures() + QStringLiteral("/photo.png");
    writePicture(picture);
    const QString html = QStringLiteral("<p>x</p><img src=\"%1\" alt=\"p\">").arg(fileSource(picture));

    // Only the file name goes into the record, and the picture is copied beside it byte for byte.
    EXPECT_EQ(save(0x1, html), QStringLiteral("<p>x</p><img src=\"photo.png\" alt=\"p\">"));
    EXPECT_EQ(readFile(historyFolder() + QStringLiteral("/photo.png")), readFile(picture));

    const QString loaded = load();
    EXPECT_EQ(loaded, QStringLiteral("<p>x</p><img src=\"%1\" alt=\"p\">")
                          .arg(fileSource(historyFolder() + QStringLiteral("/photo.png"))));

    // Saving what was loaded keeps the portable form.
    EXPECT_EQ(save(0x1, loaded), QStringLiteral("<p>x</p><img src=\"photo.png\" alt=\"p\">"));

    testsupport::SignedInUser user(QStringLiteral("u9"));
    ASSERT_TRUE(copyItemToCollectDir(QStringLiteral("u9"), md5()));
    // The record holds no folder, so the same stored content loads with paths into whichever
    // folder it is read from.
    EXPECT_EQ(load(true), QStringLiteral("<p>x</p><img src=\"%1\" alt=\"p\">")
                              .arg(fileSource(getUserCollectDir(QStringLiteral("u9")) + md5() +
                                              QStringLiteral("/photo.png"))));
}

TEST_F(ItemContentPathsTest, OnlyPicturesOfTheAllowedSizeAreCopiedAndOtherSourcesAreEmptied)
{
    writeFile(pictures() + QStringLiteral("/secret.png"), "not a picture, whatever its name");
    writePicture(pictures() + QStringLiteral("/big.png"));
    {
        QFile big(pictures() + QStringLiteral("/big.png"));
        ASSERT_TRUE(big.open(QIODevice::Append));
        // The PNG at the start of the file stays whole. The zeros alone make up 16 * 1024 * 1024
        // bytes, so the picture in front of them takes the file over the limit.
        ASSERT_TRUE(big.write(QByteArray(16777216, '\0')) == 16777216);
    }
    // This file and the next are real pictures, but under names an item folder uses itself. Copied
    // in, they could take the place of the item's own files.
    writePicture(pictures() + QStringLiteral("/viewdata"));
    writePicture(pictures() + QStringLiteral("/13_1"));
    // Same name, other pixels: blue outside, green in the item folder. The colour checked at the
    // end tells which of the two is there.
    writePicture(pictures() + QStringLiteral("/clash.png"), Qt::blue);
    writePicture(historyFolder() + QStringLiteral("/clash.png"), Qt::green);
    struct Case
    {
        const char *name;
        QString file;
    };
    const Case cases[] = {
        {"a local file that is no picture", pictures() + QStringLiteral("/secret.png")},
        {"a picture over 16 MiB", pictures() + QStringLiteral("/big.png")},
        {"a picture under the name of an item file", pictures() + QStringLiteral("/viewdata")},
        {"a picture under the name of a data file", pictures() + QStringLiteral("/13_1")},
        {"another picture of a name the folder holds", pictures() + QStringLiteral("/clash.png")},
        {"a missing file", pictures() + QStringLiteral("/missing.png")},
        {"a folder", pictures()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = QStringLiteral("<img src=\"%1\">").arg(fileSource(c.file));
        // The tag stays and only its source is emptied, so the text around a picture would survive
        // and the record names no place outside the folder.
        EXPECT_EQ(save(0x1, html), QStringLiteral("<img src=\"\">"));
        EXPECT_FALSE(storedContent().contains(m_root.path()));
    }
    // None of the seven rows copied anything in: only the picture placed beforehand and the record
    // itself are there.
    EXPECT_EQ(QDir(historyFolder()).entryList(QDir::Files),
              (QStringList{QStringLiteral("clash.png"), QStringLiteral("itemdata")}));
    QImage kept(historyFolder() + QStringLiteral("/clash.png"));
    EXPECT_EQ(kept.pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(ItemContentPathsTest, SourcesTheAttributePatternCutsOrDoesNotSeeStayAsTheyAre)
{
    // This file and the next are real pictures, so what happens to them below depends on how their
    // tags are written, not on the files.
    writePicture(pictures() + QStringLiteral("/with space.png"));
    writePicture(pictures() + QStringLiteral("/upper.png"));
    const QString cut = QStringLiteral("<img src=\"%1\">").arg(fileSource(pictures() + QStringLiteral("/with space.png")));
    // The pattern stops at the blank: the cut path names no file.
    EXPECT_EQ(save(0x1, cut), QStringLiteral("<img src=\" space.png\">"));
    const QString upper = QStringLiteral("<IMG src=\"%1\">").arg(fileSource(pictures() + QStringLiteral("/upper.png")));
    // imgTags finds lower-case tags only, so nothing in this one is replaced.
    EXPECT_EQ(save(0x1, upper), upper);
    const QString web = QStringLiteral("<img src=\"https://example.com/a.png\">");
    // A web source names no local file and is kept both on saving and on loading.
    EXPECT_EQ(save(0x1, web), web);
    EXPECT_EQ(load(), web);
}

TEST_F(ItemContentPathsTest, AForeignHtmlRecordCannotPointOutsideItsFolder)
{
    writePicture(pictures() + QStringLiteral("/outside.png"));
    writePicture(historyFolder() + QStringLiteral("/inside.png"));
    // Written straight to disk, because writeItemData would already have replaced the outside
    // picture. Loading has to judge each source by itself: the full path outside the folder is
    // emptied although its file exists, the bare name gets the folder's path, and the climbing
    // relative path stays as it is, without being turned into a full one.
    const QString record = JsonHelper::variantMapSerialize(
        {{QStringLiteral("md5"), md5()},
         {QStringLiteral("type"), 1},
         {QStringLiteral("version"), 1},
         {QStringLiteral("content"),
          QStringLiteral("<img src=\"%1\"><img src=\"inside.png\"><img src=\"../../inside.png\">")
              .arg(fileSource(pictures() + QStringLiteral("/outside.png")))}});
    writeFile(historyFolder() + QStringLiteral("/itemdata"), record.toUtf8());
    EXPECT_EQ(load(), QStringLiteral("<img src=\"\"><img src=\"%1\"><img src=\"../../inside.png\">")
                          .arg(fileSource(historyFolder() + QStringLiteral("/inside.png"))));
}

TEST_F(ItemContentPathsTest, APageCopyKeepsItsHtmlInsideItsJsonObject)
{
    const QString picture = pictures() + QStringLiteral("/p.png");
    writePicture(picture);
    const QVariantMap from{{QStringLiteral("source"), QStringLiteral("qir.exe")}};
    // Type 0x11 joins the page copy bit 0x10 with the HTML bit 0x1. The content is then a JSON
    // object with the HTML as one of its values, so paths are replaced within that value and the
    // other keys, such as from, have to come through unchanged.
    const QString content = JsonHelper::variantMapSerialize(
        {{QStringLiteral("content"), QStringLiteral("<img src=\"%1\">").arg(fileSource(picture))},
         {QStringLiteral("from"), from}});

    const QJsonObject stored = QJsonDocument::fromJson(save(0x11, content).toUtf8()).object();
    EXPECT_EQ(stored.value(QStringLiteral("content")).toString(), QStringLiteral("<img src=\"p.png\">"));
    EXPECT_EQ(stored.value(QStringLiteral("from")).toObject().toVariantMap(), from);

    const QJsonObject loaded = QJsonDocument::fromJson(load().toUtf8()).object();
    EXPECT_EQ(loaded.value(QStringLiteral("content")).toString(),
              QStringLiteral("<img src=\"%1\">").arg(fileSource(historyFolder() + QStringLiteral("/p.png"))));
    EXPECT_EQ(loaded.value(QStringLiteral("from")).toObject().toVariantMap(), from);
}

TEST_F(ItemContentPathsTest, AFileItemIsStoredByItsNameAndLoadsFromItsFolder)
{
    // For these types the whole content is one path: 0x4, 0x40, and 0x20 when the source is
    // vyp.exe. Each is stored as the bare name 2_16.
    writeFile(historyFolder() + QStringLiteral("/2_16"), "bitmap");
    EXPECT_EQ(save(0x4, historyFolder() + QStringLiteral("/2_16")), QStringLiteral("2_16"));
    EXPECT_EQ(load(), historyFolder() + QStringLiteral("/2_16"));
    EXPECT_EQ(save(0x40, historyFolder() + QStringLiteral("/2_16")), QStringLiteral("2_16"));
    EXPECT_EQ(save(0x20, historyFolder() + QStringLiteral("/2_16"), QStringLiteral("vyp.exe")),
              QStringLiteral("2_16"));

    testsupport::SignedInUser user(QStringLiteral("u9"));
    ASSERT_TRUE(copyItemToCollectDir(QStringLiteral("u9"), md5()));
    // What was collected is the last item saved above, of type 0x20, so this also covers loading a
    // file item whose kind depends on its source.
    EXPECT_EQ(load(true), getUserCollectDir(QStringLiteral("u9")) + md5() + QStringLiteral("/2_16"));
}

TEST_F(ItemContentPathsTest, AnObjectIsStoredAsAMagicRecordWhenItsFileExists)
{
    writeFile(historyFolder() + QStringLiteral("/49171_64"), "object");
    // An object is not stored as a bare name while its file exists, but as a small JSON object
    // with a marker and the name. Loading unpacks it and returns the full path, so callers do not
    // see the JSON.
    const QJsonObject magic =
        QJsonDocument::fromJson(save(0x10000, historyFolder() + QStringLiteral("/49171_64")).toUtf8()).object();
    EXPECT_EQ(magic.value(QStringLiteral("magic")).toString(), QLatin1String(kContentPathMagic));
    EXPECT_EQ(magic.value(QStringLiteral("path")).toString(), QStringLiteral("49171_64"));
    EXPECT_EQ(load(), historyFolder() + QStringLiteral("/49171_64"));

    // No absolute path of this machine stays in the record.
    EXPECT_EQ(save(0x10000, pictures() + QStringLiteral("/gone_64")), QStringLiteral("gone_64"));
    // A bare name is resolved even when there is no such file; a caller cannot conclude from the
    // path that the file exists.
    EXPECT_EQ(load(), historyFolder() + QStringLiteral("/gone_64"));
}

TEST_F(ItemContentPathsTest, StoredContentPathsResolveOnlyInsideTheItemFolder)
{
    writeFile(historyFolder() + QStringLiteral("/49171_64"), "object");
    // A real file outside the item folder, so that an empty result below comes from where the path
    // leads and not from a missing file.
    writeFile(m_root.path() + QStringLiteral("/secret"), "secret");
    const QString wrongCase = QStringLiteral("{\"magic\":\"91e7d947-4114-4823-ac9d-b1234a26cc38\",\"path\":\"49171_64\"}");
    struct Case
    {
        const char *name;
        int type;
        QString stored;
        QString loaded;
    };
    // An empty result means the path was refused. Bare names and full paths inside the folder are
    // resolved. The magic value has to match to the letter: in another letter case the record is
    // not unpacked, and its whole JSON text counts as a file name.
    const Case cases[] = {
        {"a bare name", 4, QStringLiteral("49171_64"), historyFolder() + QStringLiteral("/49171_64")},
        {"a missing bare name", 4, QStringLiteral("none"), historyFolder() + QStringLiteral("/none")},
        {"an absolute path inside", 4, historyFolder() + QStringLiteral("/49171_64"),
         historyFolder() + QStringLiteral("/49171_64")},
        {"an absolute path of a foreign record", 4, m_root.path() + QStringLiteral("/secret"), QString()},
        {"a climbing path", 0x40, QStringLiteral("../../../secret"), QString()},
        {"a drive path", 4, QStringLiteral("C:/Users/x/secret"), QString()},
        {"a magic record climbing out", 0x10000,
         QStringLiteral("{\"magic\":\"%1\",\"path\":\"../../secret\"}").arg(QLatin1String(kContentPathMagic)),
         QString()},
        {"a magic record in another letter case is a name", 0x10000, wrongCase,
         historyFolder() + QStringLiteral("/") + wrongCase},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString record = JsonHelper::variantMapSerialize({{QStringLiteral("md5"), md5()},
                                                                {QStringLiteral("type"), c.type},
                                                                {QStringLiteral("version"), 1},
                                                                {QStringLiteral("content"), c.stored}});
        writeFile(historyFolder() + QStringLiteral("/itemdata"), record.toUtf8());
        EXPECT_EQ(load(), c.loaded);
    }
    // A bare name never reaches the current folder.
    const QString cwd = QDir::currentPath();
    // The file secret lies directly in this folder, so a lookup relative to the current folder
    // would find it. The expected path leads into the item folder, where no such file exists.
    QDir::setCurrent(m_root.path());
    EXPECT_EQ(resolveContentPath(md5(), QStringLiteral("secret"), false),
              historyFolder() + QStringLiteral("/secret"));
    // The current folder belongs to the whole process, so it is put back before later tests run
    // and before the temporary root goes away.
    QDir::setCurrent(cwd);
}

TEST_F(ItemContentPathsTest, LinkedPicturesOfAPageCopyAreCopiedInAndRebased)
{
    const QString picture = pictures() + QStringLiteral("/linked.png");
    writePicture(picture);
    writeFile(pictures() + QStringLiteral("/notes.txt"), "not a picture");
    // Both paths go into one arg call, which fills the places in a single pass, so a percent sign
    // in the first path cannot be taken for a place.
    const QString html = QStringLiteral("<img src=\"%1\"> and <img src=\"%2\"> and <img src=\"http://h/linked.png\">")
                             .arg(fileSource(picture), fileSource(pictures() + QStringLiteral("/notes.txt")));
    const QString content = JsonHelper::variantMapSerialize({{QStringLiteral("content"), html}});

    // Type 0x12 is a page copy without the HTML bit. Its pictures are copied in as for 0x11, but
    // the stored source keeps the file scheme before the bare name, where 0x11 stores the name
    // alone. Loading puts the folder's path between the two.
    const QString stored = save(0x12, content);
    EXPECT_EQ(QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("content")).toString(),
              QStringLiteral("<img src=\"file:///linked.png\"> and <img src=\"\"> and <img src=\"http://h/linked.png\">"));
    EXPECT_EQ(readFile(historyFolder() + QStringLiteral("/linked.png")), readFile(picture));

    const QString loaded = load();
    EXPECT_EQ(QJsonDocument::fromJson(loaded.toUtf8()).object().value(QStringLiteral("content")).toString(),
              QStringLiteral("<img src=\"%1\"> and <img src=\"\"> and <img src=\"http://h/linked.png\">")
                  .arg(fileSource(historyFolder() + QStringLiteral("/linked.png"))));
    // Saving the loaded form gives the same record again, so repeated loading and saving does not
    // change it.
    EXPECT_EQ(save(0x12, loaded), stored);
}

TEST_F(ItemContentPathsTest, OtherContentIsStoredAndLoadedUnchanged)
{
    const QString text = QStringLiteral("<img src=\"file:///etc/passwd\"> is only text here");
    // Type 0x2 is plain text. A tag in it is part of the copied words and not a reference to a
    // file, so its source is neither emptied nor rebased.
    EXPECT_EQ(save(0x2, text), text);
    EXPECT_EQ(load(), text);
}

} // namespace
