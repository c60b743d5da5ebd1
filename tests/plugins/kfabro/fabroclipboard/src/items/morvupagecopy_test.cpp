/*
 * Checks how a freshly captured item is changed when a page left its own JSON record with the
 * copy. Tests plant an item folder with ft.lst and the data file it names, build an item as
 * classification leaves it, and pass it to applyMorvuCopy or applyPageCopyMarkers. The record can
 * set the item's folder id and source and replace its content by a JSON object that wraps the copy
 * and its origin. When the marker's record does not wrap the item, applyPageCopyMarkers can still
 * use the resume page's record from the settings. An item wrapped through it gains 0x10 in its
 * type.
 */
#include <gtest/gtest.h>

#include "itemtestsupport.h"
#include "testsupport.h"

#include "itemcontentpaths.h"
#include "itemfolders.h"
#include "kxmultiitemdata.h"
#include "morvupagecopy.h"

#include <jsonhelper.h>
#include <ksettings.h>

#include <QFile>
#include <QJsonObject>

#include <functional>

namespace {

using testsupport::writeFile;

const char kMd5[] = "0a0b0c0d0e0f0a0b0c0d0e0f0a0b0c0d";
const char kFolderId[] = "{11111111-2222-3333-4444-555555555555}";

QString md5()
{
    return QLatin1String(kMd5);
}

QString itemFolder()
{
    return getDefaultItemDir() + md5();
}

// An item folder as the capture leaves it: the marker's data file, listed in
// "ft.lst" under "MorvuMagic".
void writeMarker(const QByteArray &data, const QString &fileName = QStringLiteral("49300_1"))
{
    // The text format is listed without its data file being written; only the marker's file is
    // needed, and it has to be found by name among other entries.
    writeFile(itemFolder() + QStringLiteral("/ft.lst"),
              JsonHelper::variantMapSerialize({{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                                               {QStringLiteral("MorvuMagic"), fileName}})
                  .toUtf8());
    // The name is joined as given, so "../outside" puts the file beside the item folder.
    writeFile(itemFolder() + QStringLiteral("/") + fileName, data);
}

QByteArray markerRecord(const QVariantMap &record)
{
    return JsonHelper::variantMapSerialize(record).toUtf8();
}

// "browser.exe" is none of the suite's applications, so a test can see whether the source was
// replaced or kept.
clpbrd::KxMultiItemData classifiedItem(int type, const QString &content)
{
    clpbrd::KxMultiItemData item;
    item.md5 = md5();
    item.type = type;
    item.content = content;
    item.source = QStringLiteral("browser.exe");
    return item;
}

QVariantMap contentOf(const clpbrd::KxMultiItemData &item)
{
    return JsonHelper::convertStringToQJson(item.content).toVariantMap();
}

// The source is in upper case on purpose: the item's source must come out as "qir.exe", while the
// wrapped content keeps this map unchanged. The page number shows that the map is copied whole and
// not just its source.
const QVariantMap kFrom{{QStringLiteral("source"), QStringLiteral("QIR.EXE")}, {QStringLiteral("page"), 4}};

class MorvuPageCopyTest : public ::testing::Test
{
protected:
    testsupport::TemporaryRoot m_root;
};

TEST_F(MorvuPageCopyTest, APictureCopyIsFiledAndCarriesThePicturesRecord)
{
    writeMarker(markerRecord({{QStringLiteral("type"), 1},
                              {QStringLiteral("folderid"), QLatin1String(kFolderId)},
                              {QStringLiteral("from"), kFrom},
                              {QStringLiteral("pngData"), QStringLiteral("data:image/png;base64,AAAA")},
                              {QStringLiteral("jy3"), QStringLiteral("jy3-key")},
                              {QStringLiteral("height"), 30},
                              {QStringLiteral("width"), 40.5},
                              {QStringLiteral("scaleheight"), 15},
                              {QStringLiteral("scalewidth"), 20}}));
    // This content, a path to the picture's data file, is not kept: the record's pngData takes its
    // place in the wrapper.
    clpbrd::KxMultiItemData item = classifiedItem(0x4, itemFolder() + QStringLiteral("/8_1"));
    applyPageCopyMarkers(&item);

    EXPECT_EQ(item.folderid, QLatin1String(kFolderId));
    EXPECT_EQ(item.source, QStringLiteral("qir.exe"));
    // The picture type 0x4 plus the page-copy bit 0x10.
    EXPECT_EQ(item.type, 0x14);
    const QVariantMap content = contentOf(item);
    // Map keys come sorted, so the list is alphabetical. It is also complete: type and folderid do
    // not appear in the wrapper, and pngData appears only under the name "content".
    EXPECT_EQ(content.keys(), (QStringList{QStringLiteral("content"), QStringLiteral("from"), QStringLiteral("height"),
                                           QStringLiteral("jy3"), QStringLiteral("scaleheight"),
                                           QStringLiteral("scalewidth"), QStringLiteral("width")}));
    EXPECT_EQ(content.value(QStringLiteral("content")).toString(), QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(content.value(QStringLiteral("from")).toMap(), kFrom);
    EXPECT_EQ(content.value(QStringLiteral("jy3")).toString(), QStringLiteral("jy3-key"));
    EXPECT_EQ(content.value(QStringLiteral("height")).toDouble(), 30.0);
    EXPECT_EQ(content.value(QStringLiteral("width")).toDouble(), 40.5);
    EXPECT_EQ(content.value(QStringLiteral("scaleheight")).toDouble(), 15.0);
    EXPECT_EQ(content.value(QStringLiteral("scalewidth")).toDouble(), 20.0);
}

TEST_F(MorvuPageCopyTest, APictureWithoutSizesHasSizesZero)
{
    // NUL bytes after the record, as a page may leave them, are not part of it.
    writeMarker(markerRecord({{QStringLiteral("type"), 1}}) + QByteArray(8, '\0'));
    clpbrd::KxMultiItemData item = classifiedItem(0x4, QString());
    EXPECT_TRUE(applyMorvuCopy(&item));
    const QVariantMap content = contentOf(item);
    for (const char *size : {"height", "width", "scaleheight", "scalewidth"}) {
        SCOPED_TRACE(size);
        // A missing size would also read as 0.0, so its presence is checked separately.
        EXPECT_TRUE(content.contains(QLatin1String(size)));
        EXPECT_EQ(content.value(QLatin1String(size)).toDouble(), 0.0);
    }
    EXPECT_EQ(content.value(QStringLiteral("content")).toString(), QString());
    // Every name contains the empty text: a copy without origin is the word processor's.
    EXPECT_EQ(item.source, QStringLiteral("zolq.exe"));
    EXPECT_EQ(item.folderid, QString());
}

TEST_F(MorvuPageCopyTest, ATextCopyWrapsTheClassifiedHtmlWhereTheContentPathsFindIt)
{
    writeMarker(markerRecord({{QStringLiteral("type"), 2}, {QStringLiteral("from"), kFrom}}));
    // Unlike a picture, a text copy has no data in the record; the wrapper takes the item's own
    // content.
    clpbrd::KxMultiItemData item = classifiedItem(0x3, QStringLiteral("<b>bold</b>"));
    applyPageCopyMarkers(&item);

    EXPECT_EQ(item.type, 0x13);
    EXPECT_EQ(item.source, QStringLiteral("qir.exe"));
    const QVariantMap content = contentOf(item);
    EXPECT_EQ(content.value(QStringLiteral("content")).toString(), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(content.value(QStringLiteral("from")).toMap(), kFrom);
    // Only the three fields set here are handed over, in the form of a stored item.
    // storeHtmlImages has to look inside the wrapper for the HTML and return the wrapper as JSON,
    // or the next lookup of "content" would find nothing.
    const QVariantMap asStored{{QStringLiteral("md5"), md5()},
                               {QStringLiteral("type"), item.type},
                               {QStringLiteral("content"), item.content}};
    EXPECT_EQ(JsonHelper::convertStringToQJson(storeHtmlImages(asStored, false)).value(QStringLiteral("content")),
              QStringLiteral("<b>bold</b>"));
}

TEST_F(MorvuPageCopyTest, ARecordOfAnotherTypeFilesTheItemAndLeavesTheRestToTheResumePage)
{
    writeMarker(markerRecord({{QStringLiteral("type"), 3}, {QStringLiteral("folderid"), QLatin1String(kFolderId)}}));
    clpbrd::KxMultiItemData plain = classifiedItem(0x2, QStringLiteral("text"));
    // False means that the content was not wrapped, not that the item is unchanged: the folder id
    // has been applied by then.
    EXPECT_FALSE(applyMorvuCopy(&plain));
    EXPECT_EQ(plain.folderid, QLatin1String(kFolderId));
    EXPECT_EQ(plain.content, QStringLiteral("text"));

    {
        // The braces destroy the settings object before applyPageCopyMarkers reads the group.
        KPluginsSettings settings(QSettings::UserScope);
        settings.beginGroup(QStringLiteral("ktavroresume"));
        // This record carries no folder id, so the one expected below can only come from the
        // marker, and the resume step must not clear it.
        settings.setValue(QStringLiteral("tempContent"),
                          JsonHelper::variantMapSerialize({{QStringLiteral("type"), 3}, {QStringLiteral("from"), kFrom}}));
    }
    clpbrd::KxMultiItemData item = classifiedItem(0x2, QStringLiteral("text"));
    applyPageCopyMarkers(&item);
    // The text type 0x2 plus 0x10, this time added on behalf of the resume page's record.
    EXPECT_EQ(item.type, 0x12);
    EXPECT_EQ(item.folderid, QLatin1String(kFolderId));
    EXPECT_EQ(contentOf(item).value(QStringLiteral("content")).toString(), QStringLiteral("text"));
    // The clipboard owner stays the source of a resume-page copy.
    EXPECT_EQ(item.source, QStringLiteral("browser.exe"));
}

// Each row breaks one link of the chain from the format list over the data file to a usable
// record. A break anywhere must leave type, content and source as classified.
TEST_F(MorvuPageCopyTest, AnItemWithoutMarkerOrRecordKeepsItsType)
{
    struct Case
    {
        const char *name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no format list", [] {}},
        {"no marker in the list",
         [] { writeFile(itemFolder() + QStringLiteral("/ft.lst"), R"({"CF_UNICODETEXT": "13_1"})"); }},
        {"a listed data file that is missing",
         [] {
             writeMarker(markerRecord({{QStringLiteral("type"), 2}}));
             QFile::remove(itemFolder() + QStringLiteral("/49300_1"));
         }},
        {"a record that is no JSON", [] { writeMarker("type=2"); }},
        {"a record of type 0", [] { writeMarker(markerRecord({{QStringLiteral("type"), 0}})); }},
        {"a data file named outside the item folder",
         [] {
             writeFile(getDefaultItemDir() + QStringLiteral("outside"), markerRecord({{QStringLiteral("type"), 2}}));
             // The file exists and holds a valid record of type 2, so it can be ignored only
             // because its name leads out of the item folder.
             writeMarker(markerRecord({{QStringLiteral("type"), 2}}), QStringLiteral("../outside"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same folder, so what the previous row left is removed first; otherwise
        // "no format list" could find an old one.
        removeOutdatedPath(itemFolder());
        c.prepare();
        clpbrd::KxMultiItemData item = classifiedItem(0x2, QStringLiteral("text"));
        applyPageCopyMarkers(&item);
        EXPECT_EQ(item.type, 0x2);
        EXPECT_EQ(item.content, QStringLiteral("text"));
        EXPECT_EQ(item.source, QStringLiteral("browser.exe"));
    }
    applyPageCopyMarkers(nullptr);
    clpbrd::KxMultiItemData noMd5 = classifiedItem(0x2, QStringLiteral("text"));
    // Without an md5 there is no folder to look in, so the marker cannot be found.
    noMd5.md5.clear();
    EXPECT_FALSE(applyMorvuCopy(&noMd5));
}

TEST_F(MorvuPageCopyTest, AFolderIdThatIsNoneIsNotApplied)
{
    writeMarker(markerRecord({{QStringLiteral("type"), 2}, {QStringLiteral("folderid"), QStringLiteral("x'; --")}}));
    clpbrd::KxMultiItemData item = classifiedItem(0x2, QStringLiteral("text"));
    // A bad folder id is dropped on its own; the copy still counts as applied.
    EXPECT_TRUE(applyMorvuCopy(&item));
    EXPECT_EQ(item.folderid, QString());
}

TEST_F(MorvuPageCopyTest, ASourceTextNamesOneOfTheSuitesApplications)
{
    struct Case
    {
        const char *source;
        const char *app;
    };
    // The given text must be contained in an application's name, ignoring case, and not the other
    // way round. "qir" is part of "qir.exe", but a full path ending in "qir.exe" is longer than
    // the name and matches nothing. "exe" is part of all three names, and "zolq.exe" wins.
    const Case cases[] = {
        {"", "zolq.exe"},   {"exe", "zolq.exe"},        {"qir", "qir.exe"},
        {"VYP.EXE", "vyp.exe"}, {"C:/Program Files/qir.exe", ""}, {"browser.exe", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(appNameOfSource(QLatin1String(c.source)), QLatin1String(c.app));
    }
    EXPECT_EQ(morvuMagicFormatName(), QStringLiteral("MorvuMagic"));
}

} // namespace
