/*
 * Drives whole captures on a simulated clipboard: a program copies, clipboard2Disk stores the
 * formats as files in a folder named by the item's MD5, and the tests read the files, the format
 * list and the reported ids back. The MD5 is built from the digests of selected formats, so equal
 * copies meet in one folder, and many tests only compare two such ids. A capture that fails or
 * finds nothing to store returns an empty string and leaves no folder. Retry settings are static
 * and the capture state is shared, so tests that change them must set them again.
 */
#include "kxmulticlipdiskconnecter.h"

#include "clipboardtestsupport.h"
#include "itemdata.h"
#include "itemfolders.h"
#include "itemformatlist.h"
#include "itemtestsupport.h"
#include "kfabrolog.h"
#include "kxclipboardformats.h"
#include "kxclipboardstate.h"
#include "kxmultidataobject.h"
#include "kxmultiitemdata.h"
#include "storagetestsupport.h"
#include "testsupport.h"

#include <jsonhelper.h>
#include <kplatform/control.h>
#include <kplatform/simulation.h>
#include <ksettings.h>

#include <gtest/gtest.h>

#include <ole2.h>
#include <windows.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace clpbrd;
using kplatform::control::ClipboardData;
using kplatform::control::OleClipboardData;
using testsupport::readFile;

namespace {

std::vector<unsigned char> bytesOf(const QByteArray &bytes)
{
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Gives lower-case hex text. An item's id is an MD5 over such texts, not over the raw digests, so
// the tests often apply this twice.
QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The size is fixed, so two of these images differ in their pixels alone.
QImage colourImage(QRgb colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The history folder's item folders (and whatever else a capture left there),
// the storage folder aside.
QStringList historyEntries()
{
    // QDir::Hidden matters because a hidden leftover of a failed capture would otherwise escape
    // the tests that expect an empty history.
    QStringList names = QDir(getDefaultItemDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("storage"));
    return names;
}

QStringList storageCopies()
{
    return QDir(getStorageDir()).entryList(QDir::Files);
}

QString dataFile(const QString &md5, const QString &name)
{
    return getDefaultItemDir() + md5 + QLatin1Char('/') + name;
}

// Only writes the settings; the connecter keeps its current values until loadRetrySettings() is
// called.
void setCaptureSettings(const QVariant &retryCount, const QVariant &retryInterval)
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QStringLiteral("multiclipboard"));
    settings.setValue(QStringLiteral("retryCount"), retryCount);
    settings.setValue(QStringLiteral("retryInterval"), retryInterval);
    settings.endGroup();
}

class DiskConnecterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kplatform::control::resetSession();
        ASSERT_EQ(OleInitialize(nullptr), S_OK);
        m_application = std::make_unique<kplatform::control::SimulatedApplication>(
            u"zolq.exe", u"C:\\Program Files\\Zolq\\zolq.exe");
        m_connecter = std::make_unique<KxMultiClipDiskConnecter>();
        // Collects the codes of the over-size notice, so that a test can check both that it came
        // and how often.
        m_connecter->setOverSizeNotice([this](int code) { m_overSizeCodes.append(code); });
    }
    void TearDown() override
    {
        // The connecter and the program are released while OLE is still initialised, in the
        // reverse of the order in SetUp.
        m_connecter.reset();
        m_application.reset();
        OleUninitialize();
        kplatform::control::resetSession();
    }

    void copy(const std::vector<ClipboardData> &formats) { ASSERT_TRUE(m_application->copy(formats)); }
    void copyWithOle(const std::vector<OleClipboardData> &formats)
    {
        ASSERT_TRUE(m_application->copyWithOle(formats));
    }

    // Clears the ids first, so that m_formats describes this capture alone. Returns the item's
    // md5, or an empty string when nothing was stored.
    QString capture()
    {
        m_formats.clear();
        return m_connecter->clipboard2Disk(&m_formats);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<kplatform::control::SimulatedApplication> m_application;
    std::unique_ptr<KxMultiClipDiskConnecter> m_connecter;
    QList<ushort> m_formats;
    QList<int> m_overSizeCodes;
};

// ---- What a capture stores ----

TEST_F(DiskConnecterTest, UnicodeTextGivesFourDataFilesAFormatListAndTheDigestOfTheTextAlone)
{
    // One format is copied, but Windows derives CF_TEXT, CF_OEMTEXT and CF_LOCALE from it, so four
    // are captured.
    copy({ClipboardData::unicodeText(u"abc")});
    const QString md5 = capture();
    ASSERT_TRUE(isItemMd5(md5)) << md5.toStdString();

    EXPECT_EQ(historyEntries(), QStringList{md5});
    const QStringList files = QDir(getDefaultItemDir() + md5).entryList(QDir::Files, QDir::Name);
    // A data file is named by format id and medium: 13_1 is CF_UNICODETEXT in global memory
    // (TYMED_HGLOBAL is 1). The names are sorted as text, where a digit comes before the
    // underscore, so 16_1 stands before 1_1.
    EXPECT_EQ(files, (QStringList{QStringLiteral("13_1"), QStringLiteral("16_1"), QStringLiteral("1_1"),
                                  QStringLiteral("7_1"), QStringLiteral("ft.lst")}));
    const QMap<QString, QString> list = readFormatList(md5, false);
    EXPECT_EQ(list, (QMap<QString, QString>{{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                                            {QStringLiteral("CF_TEXT"), QStringLiteral("1_1")},
                                            {QStringLiteral("CF_OEMTEXT"), QStringLiteral("7_1")},
                                            {QStringLiteral("CF_LOCALE"), QStringLiteral("16_1")}}));
    const QByteArray unicode = readFile(dataFile(md5, QStringLiteral("13_1")));
    // Three letters and the terminator at two bytes each make 8. The length is given because the
    // bytes contain zeros, at which a plain C string would end.
    EXPECT_EQ(unicode, QByteArray("a\0b\0c\0\0\0", 8));
    EXPECT_EQ(readFile(dataFile(md5, QStringLiteral("1_1"))), QByteArray("abc\0", 4));
    // Only CF_UNICODETEXT is an identity format: the MD5 of its digest's text.
    EXPECT_EQ(md5, md5Hex(md5Hex(unicode).toUtf8()));
    EXPECT_TRUE(m_formats.contains(CF_UNICODETEXT) && m_formats.contains(CF_TEXT) &&
                m_formats.contains(CF_OEMTEXT) && m_formats.contains(CF_LOCALE));
    EXPECT_EQ(m_formats.size(), 4);
}

TEST_F(DiskConnecterTest, TheSameContentAgainNamesTheExistingFolderAndLeavesItAlone)
{
    copy({ClipboardData::unicodeText(u"again")});
    const QString md5 = capture();
    ASSERT_FALSE(md5.isEmpty());
    const QString list = dataFile(md5, QStringLiteral("ft.lst"));
    // Puts an entry into the list that the capture would not write, so a second capture that
    // rewrote the folder would be noticed.
    testsupport::writeFile(list, "{\"kept\":\"1\"}");

    copy({ClipboardData::unicodeText(u"again")});
    EXPECT_EQ(capture(), md5);
    EXPECT_EQ(historyEntries(), QStringList{md5});
    EXPECT_EQ(readFile(list), QByteArray("{\"kept\":\"1\"}"));
}

TEST_F(DiskConnecterTest, AStagedItemIsWrittenWholeUnderTheCapturesNameAndTakesItsMd5Last)
{
    copy({ClipboardData::unicodeText(u"staged")});
    KxMultiClipDiskConnecter::StagedItem staged;
    // With a StagedItem the finished folder keeps a temporary capture name, and commitStagedItem
    // later gives it the md5 as its name. Between the two calls a caller can add files of its own,
    // as is done with "itemdata" below.
    const QString md5 = m_connecter->clipboard2Disk(&m_formats, &staged);
    ASSERT_TRUE(isItemMd5(md5));
    EXPECT_EQ(staged.md5, md5);
    const QString captureName = QFileInfo(staged.folder).fileName();
    EXPECT_TRUE(isFolderId(captureName)) << captureName.toStdString();
    EXPECT_EQ(historyEntries(), QStringList{captureName}) << "no folder has the md5 yet";
    EXPECT_TRUE(QFileInfo::exists(staged.folder + QStringLiteral("/ft.lst")));
    EXPECT_TRUE(QFileInfo::exists(staged.folder + QStringLiteral("/13_1")));

    ASSERT_TRUE(m_connecter->commitStagedItem(staged));
    EXPECT_EQ(historyEntries(), QStringList{md5});
    EXPECT_EQ(readFormatList(md5, false).value(QStringLiteral("CF_UNICODETEXT")), QStringLiteral("13_1"));

    // Known now only once it is whole: without its "itemdata" it is staged again.
    copy({ClipboardData::unicodeText(u"staged")});
    EXPECT_EQ(m_connecter->clipboard2Disk(&m_formats, &staged), md5);
    EXPECT_FALSE(staged.folder.isEmpty());
    EXPECT_EQ(historyEntries(), QStringList{QFileInfo(staged.folder).fileName()}) << "the half item went";
    // The presence of this file makes the item whole; "{}" is enough. After the commit, the next
    // capture of the same text returns the md5 with an empty staged.folder, which tells the caller
    // that there is nothing to commit.
    testsupport::writeFile(staged.folder + QStringLiteral("/itemdata"), "{}");
    ASSERT_TRUE(m_connecter->commitStagedItem(staged));
    copy({ClipboardData::unicodeText(u"staged")});
    EXPECT_EQ(m_connecter->clipboard2Disk(&m_formats, &staged), md5);
    EXPECT_TRUE(staged.folder.isEmpty()) << "a whole item is known";
    EXPECT_EQ(historyEntries(), QStringList{md5});

    // Dropped, nothing stays.
    copy({ClipboardData::unicodeText(u"dropped")});
    m_connecter->clipboard2Disk(&m_formats, &staged);
    ASSERT_FALSE(staged.folder.isEmpty());
    m_connecter->discardStagedItem(staged);
    EXPECT_EQ(historyEntries(), QStringList{md5});
}

TEST_F(DiskConnecterTest, AKnownFolderIsLeftAsItIsAndThePendingResumeRecordGoes)
{
    const QString record = QStringLiteral("{\"type\":3,\"from\":{\"page\":\"resume\"}}");
    const QString md5 = resumeRecordMd5(record);
    // A pending resume record alone fixes the id, whatever text is copied, so the folder can be
    // made before the capture and plays an item stored earlier.
    testsupport::writeFile(dataFile(md5, QStringLiteral("marker")), "old");
    {
        KPluginsSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("ktavroresume/x_tempContent"), record);
    }
    copy({ClipboardData::unicodeText(u"known")});

    EXPECT_EQ(capture(), md5);
    EXPECT_EQ(historyEntries(), QStringList{md5});
    EXPECT_EQ(QDir(getDefaultItemDir() + md5).entryList(QDir::Files), QStringList{QStringLiteral("marker")});
    KPluginsSettings settings(QSettings::UserScope);
    // The record is used up even though the folder existed. Left in place, it would give the next
    // copy the same id.
    EXPECT_FALSE(settings.contains(QStringLiteral("ktavroresume/x_tempContent")));
}

TEST_F(DiskConnecterTest, ABitmapIsStoredWithItsSynthesisedDibs)
{
    copy({ClipboardData::bitmap(colourImage(qRgb(10, 20, 30)))});
    const QString md5 = capture();
    ASSERT_FALSE(md5.isEmpty());
    const QMap<QString, QString> list = readFormatList(md5, false);
    // The bitmap is a GDI handle (TYMED_GDI is 16) and is stored as a PNG file, while the two DIBs
    // derived from it are plain memory blocks with medium 1.
    EXPECT_EQ(list.value(QStringLiteral("CF_BITMAP")), QStringLiteral("2_16"));
    EXPECT_EQ(list.value(QStringLiteral("CF_DIB")), QStringLiteral("8_1"));
    EXPECT_EQ(list.value(QStringLiteral("CF_DIBV5")), QStringLiteral("17_1"));
    EXPECT_TRUE(readFile(dataFile(md5, QStringLiteral("2_16"))).startsWith("\x89PNG"));

    // One step in the blue channel has to be enough for a new id, since the size and all else stay
    // the same.
    copy({ClipboardData::bitmap(colourImage(qRgb(10, 20, 31)))});
    const QString other = capture();
    EXPECT_FALSE(other.isEmpty());
    EXPECT_NE(other, md5);
}

TEST_F(DiskConnecterTest, HtmlCountsByItsFragmentAndNotAtAllBesideAPicture)
{
    copy({ClipboardData::html("<b>same</b>", "https://one.example/")});
    const QString first = capture();
    // Only the source address differs, so whatever lies outside the fragment must stay out of the
    // digest.
    copy({ClipboardData::html("<b>same</b>", "https://two.example/a/longer/address")});
    EXPECT_EQ(capture(), first);
    copy({ClipboardData::html("<b>other</b>")});
    EXPECT_NE(capture(), first);

    const QImage picture = colourImage(qRgb(1, 2, 3));
    copy({ClipboardData::html("<img src=\"a.png\">"), ClipboardData::dib(picture)});
    const QString withPicture = capture();
    // The markup differs and the picture does not. Beside a picture the HTML is left out of the
    // identity, but it is still stored, as the last check shows.
    copy({ClipboardData::html("<p><img src=\"b.png\" alt=\"x\"></p>"), ClipboardData::dib(picture)});
    EXPECT_EQ(capture(), withPicture);
    ASSERT_FALSE(withPicture.isEmpty());
    EXPECT_TRUE(readFormatList(withPicture, false).contains(QStringLiteral("HTML Format")));
}

TEST_F(DiskConnecterTest, FilesOnlyAreIdentifiedByAllTheirDigestsNotByTheMd5OfNothing)
{
    // A file list is not among the identity formats. Joining no digests would give each copy of
    // files the same id, so in this case all digests count; here that is the one of 15_1
    // (CF_HDROP).
    copy({ClipboardData::fileList({u"C:\\a.txt"})});
    const QString first = capture();
    copy({ClipboardData::fileList({u"C:\\b.txt"})});
    const QString second = capture();
    ASSERT_TRUE(isItemMd5(first));
    ASSERT_TRUE(isItemMd5(second));
    EXPECT_NE(first, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first, md5Hex(md5Hex(readFile(dataFile(first, QStringLiteral("15_1")))).toUtf8()));
    EXPECT_EQ(historyEntries().size(), 2);
}

TEST_F(DiskConnecterTest, MetafilesAreLeftOutButTheirIdsAreReported)
{
    ClipboardData enhanced;
    enhanced.format = CF_ENHMETAFILE;
    const QByteArray bits = testsupport::enhancedMetafileBits();
    enhanced.bytes = bytesOf(bits);
    copy({enhanced});
    // Neither kind of metafile is written to disk, so nothing is left to store and the result is
    // empty, while both ids are still reported to the caller.
    EXPECT_EQ(capture(), QString());
    EXPECT_TRUE(m_formats.contains(CF_ENHMETAFILE));
    EXPECT_TRUE(m_formats.contains(CF_METAFILEPICT)); // synthesised beside it
    EXPECT_TRUE(historyEntries().isEmpty());
}

TEST_F(DiskConnecterTest, AStorageIsDigestedOverItsRecordSoEveryCaptureIsNew)
{
    const UINT format = RegisterClipboardFormatW(u"Embed Test Storage");
    copyWithOle({OleClipboardData::storage(format, {{u"Contents", {1, 2, 3}}})});
    const QString first = capture();
    copyWithOle({OleClipboardData::storage(format, {{u"Contents", {1, 2, 3}}})});
    const QString second = capture();
    ASSERT_TRUE(isItemMd5(first));
    ASSERT_TRUE(isItemMd5(second));
    // Equal contents still give two ids, and each capture keeps a compound file of its own in the
    // storage folder, hence the count of 2 below.
    EXPECT_NE(first, second);
    // Windows hands out the id of a registered format at run time, so the expected file name is
    // built from it instead of being written out.
    EXPECT_EQ(readFormatList(first, false).value(QStringLiteral("Embed Test Storage")),
              QStringLiteral("%1_%2").arg(format).arg(TYMED_ISTORAGE));
    EXPECT_EQ(storageCopies().size(), 2);

    // Removing an item takes its compound-file copy along.
    m_connecter->removeItemFolder(first);
    EXPECT_FALSE(QFileInfo::exists(getDefaultItemDir() + first));
    EXPECT_EQ(storageCopies().size(), 1);
}

TEST_F(DiskConnecterTest, AStreamIsStoredWholeByteForByte)
{
    const UINT format = RegisterClipboardFormatW(u"Test Stream Format");
    const QString name = QStringLiteral("%1_%2").arg(format).arg(TYMED_ISTREAM);
    struct StreamCase
    {
        const char *name;
        int size;
        ULONGLONG position;
    };
    // The copying program leaves its stream at the given position. A capture that read on from
    // there would get 0 of the 8192 bytes, or the last 5000 of the 10000, so it has to read from
    // the start.
    for (const StreamCase &row : {StreamCase{"two pages, at the end", 8192, 8192},
                                  StreamCase{"positioned half way", 10000, 5000}}) {
        SCOPED_TRACE(row.name);
        const QByteArray content = testsupport::patternedBytes(row.size);
        copyWithOle({OleClipboardData::stream(format, bytesOf(content), row.position)});
        const QString md5 = capture();
        ASSERT_FALSE(md5.isEmpty());
        EXPECT_EQ(readFormatList(md5, false).value(QStringLiteral("Test Stream Format")), name);
        EXPECT_EQ(readFile(dataFile(md5, name)), content);
    }
}

TEST_F(DiskConnecterTest, AFlushedStreamHoldsItsBytesUpToItsPosition)
{
    // What Windows renders when the copying program flushes (or exits): the
    // stream's bytes from the start to where its object left it, handed out
    // again as a stream.
    const UINT format = RegisterClipboardFormatW(u"Test Flushed Stream");
    const QByteArray content = testsupport::patternedBytes(10000);
    copyWithOle({OleClipboardData::stream(format, bytesOf(content), 5000)});
    ASSERT_TRUE(m_application->flushOleClipboard());
    const QString md5 = capture();
    ASSERT_FALSE(md5.isEmpty());
    const QString name = readFormatList(md5, false).value(QStringLiteral("Test Flushed Stream"));
    EXPECT_EQ(name, QStringLiteral("%1_%2").arg(format).arg(TYMED_ISTREAM));
    // The flush has already cut the stream at position 5000, so the capture stores all it is
    // given, and that is the first half of the 10000 bytes.
    EXPECT_EQ(readFile(dataFile(md5, name)), content.left(5000));
}

// ---- Identity rules ----

TEST_F(DiskConnecterTest, AMorvuCopyCountsEveryDigestButTheMarkerAndTheNarrowText)
{
    const auto morvuCopy = [](const char *marker) {
        return std::vector<ClipboardData>{
            ClipboardData::unicodeText(u"page text"),
            ClipboardData::registered(u"MorvuMagic", bytesOf(QByteArray(marker))),
            ClipboardData::registered(u"Morvu Test Extra", {'x'})};
    };
    copy(morvuCopy("{\"type\":2}"));
    const QString first = capture();
    // Only the bytes of the marker change, and the id must not.
    copy(morvuCopy("{\"type\":2,\"folderid\":\"\"}"));
    EXPECT_EQ(capture(), first);
    ASSERT_TRUE(isItemMd5(first));

    // Rule 1: CF_UNICODETEXT, CF_OEMTEXT, CF_LOCALE and the extra format, by id.
    FormatDigests digests;
    // Rebuilds the digests from the stored files: "13_1" splits into two parts and gives id 13,
    // whereas "ft.lst" has no underscore and is skipped.
    for (const QString &name : QDir(getDefaultItemDir() + first).entryList(QDir::Files)) {
        const QStringList parts = name.split(QLatin1Char('_'));
        if (parts.size() == 2)
            digests.insert(static_cast<quint16>(parts.first().toUInt()), md5Hex(readFile(dataFile(first, name))));
    }
    // CF_TEXT must have been stored, or removing it below would prove nothing.
    ASSERT_TRUE(digests.contains(CF_TEXT));
    FormatDigests expected = digests;
    expected.remove(CF_TEXT);
    expected.remove(static_cast<quint16>(RegisterClipboardFormatW(u"MorvuMagic")));
    EXPECT_EQ(morvuIdentityMd5s(digests), expected);
    EXPECT_EQ(first, joinedMd5(expected));
}

TEST_F(DiskConnecterTest, APendingResumeRecordIsTheIdentityWithoutItsTime)
{
    {
        KPluginsSettings settings(QSettings::UserScope);
        settings.setValue(QStringLiteral("ktavroresume/r_tempContent"),
                          QStringLiteral("{\"type\":3,\"from\":{\"page\":\"cv\",\"time\":1}}"));
    }
    copy({ClipboardData::unicodeText(u"one text")});
    const QString first = capture();
    EXPECT_EQ(first, resumeRecordMd5(QStringLiteral("{\"type\":3,\"from\":{\"page\":\"cv\",\"time\":2}}")));
    // The digest covers the "from" object alone, as compact JSON without its "time":
    // {"page":"cv","time":1} is hashed as {"page":"cv"}. The "type" beside it does not count
    // either.
    EXPECT_EQ(first, md5Hex(QByteArray("{\"page\":\"cv\"}")));
    EXPECT_NE(resumeRecordMd5(QStringLiteral("{\"from\":{\"page\":\"other\"}}")), first);
}

TEST_F(DiskConnecterTest, TheSlideFormatCountsBesideADescriptorOfKindTwo)
{
    // A descriptor of one record: tag 0xC000, size 4, the kind at payload offset 2.
    const auto descriptor = [](quint8 kind) {
        return ClipboardData::registered(u"Varnex Data Descriptor", {0x00, 0xC0, 4, 0, 0, 0, kind, 0});
    };
    const auto slides = [&](quint8 kind, char slide) {
        return std::vector<ClipboardData>{ClipboardData::unicodeText(u"slide"), descriptor(kind),
                                          ClipboardData::registered(u"Varnex Vyp 6.0 Format",
                                                                    {static_cast<unsigned char>(slide)})};
    };
    copy(slides(2, 'a'));
    const QString kindTwoA = capture();
    copy(slides(2, 'b'));
    const QString kindTwoB = capture();
    copy(slides(1, 'a'));
    const QString kindOneA = capture();
    copy(slides(1, 'b'));
    const QString kindOneB = capture();
    // The text is the same in all four copies. With kind 2 the slide bytes join the identity, so
    // 'a' and 'b' differ; with kind 1 the text decides alone and they meet in one id.
    EXPECT_NE(kindTwoA, kindTwoB);
    EXPECT_EQ(kindOneA, kindOneB);
    EXPECT_NE(kindTwoA, kindOneA);
}

TEST(ItemIdentityTest, JoinedMd5HashesTheDigestTextsInOrderOfFormatId)
{
    // The entry for 13 is listed first on purpose of the check: the result must follow the ids, so
    // "aaaa" of format 2 comes before "bbbb" of format 13.
    const FormatDigests digests = {{13, QStringLiteral("bbbb")}, {2, QStringLiteral("aaaa")}};
    EXPECT_EQ(joinedMd5(digests), md5Hex("aaaabbbb"));
    EXPECT_EQ(joinedMd5({}), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(ItemIdentityTest, TheIdentityFormatsAreTheListedOnes)
{
    for (const quint16 id : {2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 17})
        EXPECT_TRUE(identityFormats().contains(id)) << id;
    // These are the narrow texts (1 and 7), the locale (16), both metafile kinds (3 and 14) and
    // the file list (15). A change in one of them alone does not make a new item as long as an
    // identity format is present.
    for (const quint16 id : {1, 3, 7, 14, 15, 16})
        EXPECT_FALSE(identityFormats().contains(id)) << id;
    // Registered formats have ids from 0xC000 to 0xFFFF, so the cast to 16 bits loses nothing.
    for (const UINT id : {cfHtmlFormat, cfPng, cfJfif, cfJpg, cfGif, cfEmbeddedObject, cfTxtAsHtml,
                          cfOfficeDrawingShapeFormat, cfImageBmp, cfTextPlain, cfTextHtml, cfVarnexMail,
                          cfVisioShapes, cfPowerPointSlidesPackage})
        EXPECT_TRUE(identityFormats().contains(static_cast<quint16>(id))) << id;
    for (const UINT id : {cfRichTextFormat, cfVarnexDataDescriptor, cfVarnexVyp, cfVarnexZolq})
        EXPECT_FALSE(identityFormats().contains(static_cast<quint16>(id))) << id;
}

// ---- Failures ----

TEST_F(DiskConnecterTest, AFormatOverSixteenMebibytesFailsTheCaptureAndTellsThePages)
{
    struct SizeCase
    {
        int size;
        bool stored;
    };
    const UINT format = RegisterClipboardFormatW(u"Big Test Format");
    // The limit is 16 * 1024 * 1024 = 16777216 bytes and includes that size. One byte more fails
    // the entire capture: the text beside it is not stored either, no ids are reported, and the
    // notice comes once with code 1.
    for (const SizeCase &row : {SizeCase{16777216, true}, SizeCase{16777217, false}}) {
        SCOPED_TRACE(row.size);
        m_overSizeCodes.clear();
        copy({ClipboardData::unicodeText(u"beside"),
              ClipboardData::registered(u"Big Test Format", std::vector<unsigned char>(row.size, 'z'))});
        const QString md5 = capture();
        if (row.stored) {
            ASSERT_TRUE(isItemMd5(md5));
            EXPECT_EQ(QFileInfo(dataFile(md5, QStringLiteral("%1_1").arg(format))).size(), row.size);
            EXPECT_TRUE(m_overSizeCodes.isEmpty());
            // Removes the stored item, so that the check for an empty history holds for both rows.
            m_connecter->removeItemFolder(md5);
        } else {
            EXPECT_EQ(md5, QString());
            EXPECT_EQ(m_overSizeCodes, QList<int>{1});
            EXPECT_TRUE(m_formats.isEmpty());
        }
        EXPECT_TRUE(historyEntries().isEmpty());
    }
}

TEST_F(DiskConnecterTest, AFormatThatCannotBeHadIsRetriedAndThenFailsTheCapture)
{
    struct RetryCase
    {
        const char *name;
        QVariant count;
        // How many requests in a row the program turns down. With one refusal the second request
        // is answered, so a capture that may try again makes two requests.
        int refusals;
        bool stored;
        int requests;
    };
    const RetryCase cases[] = {
        {"the second try succeeds", 3, 1, true, 2},
        {"all three tries fail", 3, 3, false, 3},
        {"a count of 0 still tries once", 0, 1, false, 1},
        {"a count that is no number keeps the current one", QStringLiteral("many"), 1, true, 2},
    };
    for (const RetryCase &row : cases) {
        SCOPED_TRACE(row.name);
        // Loads a count of 3 first. The row whose count is no number has to keep this value, and
        // so gets its second try.
        setCaptureSettings(3, 1);
        KxMultiClipDiskConnecter::loadRetrySettings();
        setCaptureSettings(row.count, 1);
        KxMultiClipDiskConnecter::loadRetrySettings();

        kplatform::control::SimulatedApplication renderer(u"qir.exe", u"C:\\Qir\\qir.exe");
        const UINT format = RegisterClipboardFormatW(u"Slow Test Format");
        // The last argument leaves the format to be rendered on request, so each try reaches the
        // program, where it can be refused and counted.
        ASSERT_TRUE(renderer.copy({ClipboardData::unicodeText(u"cells"),
                                   ClipboardData::registered(u"Slow Test Format", {'q'}, true)}));
        renderer.refuseFormat(format, row.refusals);
        const QString md5 = capture();
        EXPECT_EQ(isItemMd5(md5), row.stored) << md5.toStdString();
        EXPECT_EQ(renderer.renderRequests(format), row.requests);
        if (row.stored)
            m_connecter->removeItemFolder(md5);
        EXPECT_TRUE(historyEntries().isEmpty());
    }
    // The retry values are static and outlive the connecter, so the count of the last row would
    // otherwise carry over into later tests.
    setCaptureSettings(5, 20);
    KxMultiClipDiskConnecter::loadRetrySettings();
    EXPECT_EQ(KxMultiClipDiskConnecter::retryCount(), 5);
    EXPECT_EQ(KxMultiClipDiskConnecter::retryInterval(), 20);
}

TEST_F(DiskConnecterTest, AFormatWhoseMediumNoCodecReadsIsLeftOutAndTheRestKeptExactly)
{
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
    }
    KFabroLog::releaseInstance(); // the next line goes to this test's folder
    // The text has 14 characters and a terminator, 15 * 2 = 30 bytes. fromRawData does not copy
    // them, which works because a string literal lives as long as the program.
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(u"palette beside"), 30);
    const std::vector<unsigned char> dib = ClipboardData::dib(colourImage(qRgb(7, 8, 9))).bytes;
    // The block must be movable for the clipboard. Once SetClipboardData succeeds the system owns
    // it, so it is not freed here.
    const auto globalOf = [](const void *bytes, size_t size) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        return block;
    };
    // A picture with its palette, as paint programs copy one; a palette is a
    // picture handle that no codec stores.
    LOGPALETTE palette{0x300, 1, {{1, 2, 3, 0}}};
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, globalOf(text.constData(), size_t(text.size()))));
    ASSERT_TRUE(SetClipboardData(CF_DIB, globalOf(dib.data(), dib.size())));
    ASSERT_TRUE(SetClipboardData(CF_PALETTE, CreatePalette(&palette)));
    ASSERT_TRUE(CloseClipboard());

    const QString md5 = capture();
    ASSERT_TRUE(isItemMd5(md5)) << md5.toStdString();
    // The id is reported although no file is written for it: m_formats lists what was on the
    // clipboard, the format list what was stored.
    EXPECT_TRUE(m_formats.contains(CF_PALETTE));
    const QMap<QString, QString> list = readFormatList(md5, false);
    EXPECT_FALSE(list.contains(QStringLiteral("CF_PALETTE")));
    // 9 is CF_PALETTE and 16 is TYMED_GDI, the name the file would have had.
    EXPECT_FALSE(QFileInfo::exists(dataFile(md5, QStringLiteral("9_16"))));
    EXPECT_EQ(list.value(QStringLiteral("CF_UNICODETEXT")), QStringLiteral("13_1"));
    EXPECT_EQ(list.value(QStringLiteral("CF_DIB")), QStringLiteral("8_1"));
    EXPECT_EQ(readFile(dataFile(md5, QStringLiteral("13_1"))), text);
    EXPECT_EQ(readFile(dataFile(md5, QStringLiteral("8_1"))),
              QByteArray(reinterpret_cast<const char *>(dib.data()), int(dib.size())));

    QFile log(KFabroLog::instance()->logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("left out format 9:")), 1);
}

// A packed DIB whose header claims `width` x `height` at 32 bits, with 4 pixels.
std::vector<unsigned char> dibClaiming(qint32 width, qint32 height)
{
    // A 40-byte header and 16 bytes of pixel data, whatever size the header claims.
    QByteArray dib(40 + 16, '\0');
    char *header = dib.data();
    qToLittleEndian<quint32>(40, header);
    qToLittleEndian<qint32>(width, header + 4);
    qToLittleEndian<qint32>(height, header + 8);
    qToLittleEndian<quint16>(1, header + 12);
    qToLittleEndian<quint16>(32, header + 14);
    return bytesOf(dib);
}

TEST_F(DiskConnecterTest, ARefusedCopyIsAWarningWhateverTheLogSwitchAndATooLargeOneIsTold)
{
    KFabroLog::releaseInstance(); // the lines go to this test's folder
    {
        KCommonSettings settings;
        settings.setValue(QStringLiteral("FabroLogEnc"), false);
        // With the switch absent, the lines looked for below must be written regardless of it.
        settings.remove(QStringLiteral("FabroLogSwitch"));
    }
    // One try only, so a single refusal is enough to fail the capture.
    setCaptureSettings(1, 1);
    KxMultiClipDiskConnecter::loadRetrySettings();
    const UINT big = RegisterClipboardFormatW(u"Big Test Format");
    const UINT slow = RegisterClipboardFormatW(u"Refused Test Format");
    struct RefusalCase
    {
        const char *name;
        std::vector<ClipboardData> formats;
        UINT refused; // a format whose rendering the program refuses
        QString line;
        QList<int> codes;
    };
    // The DIB block has just 56 bytes, but its header claims 40000 * 40000 pixels of 4 bytes, or
    // 6400000000 bytes, and the claim is what is measured. Its negative height means rows stored
    // from the top down and must not make the size negative. Only the two rows over the limit send
    // a notice; a format that could not be read is logged and nothing more.
    const RefusalCase cases[] = {
        {"a format over 16 MiB",
         {ClipboardData::unicodeText(u"beside"),
          ClipboardData::registered(u"Big Test Format", std::vector<unsigned char>(16777217, 'z'))},
         0,
         QStringLiteral("format %1 is larger than 16777216 bytes").arg(big),
         {1}},
        {"a DIB whose header claims too many pixels",
         {ClipboardData{CF_DIB, dibClaiming(40000, -40000), false}},
         0,
         QStringLiteral("format %1 is larger than 16777216 bytes").arg(CF_DIB),
         {1}},
        {"a format that cannot be had",
         {ClipboardData::unicodeText(u"cells"), ClipboardData::registered(u"Refused Test Format", {'q'}, true)},
         slow,
         QStringLiteral("format %1 could not be read").arg(slow),
         {}},
    };
    for (const RefusalCase &row : cases) {
        SCOPED_TRACE(row.name);
        m_overSizeCodes.clear();
        copy(row.formats);
        // Set after the copy and before the capture, so the refusal falls on the request that the
        // capture makes.
        if (row.refused)
            m_application->refuseFormat(row.refused, 1);
        EXPECT_EQ(capture(), QString());
        EXPECT_EQ(m_overSizeCodes, row.codes);
        QFile log(KFabroLog::instance()->logFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(log.readAll())
                        .contains(QStringLiteral(" warning KxMultiClipDiskConnecter::clipboard2Disk refused the "
                                                 "copy: ") +
                                  row.line))
            << row.line.toStdString();
        EXPECT_TRUE(historyEntries().isEmpty());
    }
    setCaptureSettings(5, 20);
    KxMultiClipDiskConnecter::loadRetrySettings();
}

TEST_F(DiskConnecterTest, ACopyOfOnlyAMediumThatCannotBeReadStoresNothing)
{
    testsupport::CountingStream stream(QByteArray("unreadable"), 1);
    KxMultiDataObject *object = KxMultiDataObject::create();
    ASSERT_NE(object, nullptr);
    STGMEDIUM medium{};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = &stream;
    // Releasing the medium releases the stream, so the medium needs a reference of its own beside
    // the one of the local object.
    stream.AddRef();
    object->addData(static_cast<quint16>(RegisterClipboardFormatW(u"Broken Test Stream")), medium);
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    // OleSetClipboard holds its own reference, so the creator's can go.
    object->Release();

    EXPECT_EQ(capture(), QString());
    // Proves that the stream was really tried and not skipped because of its format.
    EXPECT_GE(stream.reads(), 1);
    EXPECT_TRUE(historyEntries().isEmpty());
    // Makes the clipboard let go of the data object, and with it of the stream, which is a local
    // variable and ends with this test.
    ASSERT_EQ(OleSetClipboard(nullptr), S_OK);
}

TEST_F(DiskConnecterTest, ACaptureOvertakenByANewerChangeStopsAndWakesTheListener)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"FabroClipboardWnd";
    RegisterClassW(&windowClass);
    // Stands in for the listener: its window carries the class and title of the clipboard window
    // and only has to exist for the message to be posted to it.
    const HWND listener = CreateWindowExW(0, u"FabroClipboardWnd", u"FabroClipboardWnd", 0, 0, 0, 0, 0,
                                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(listener, nullptr);
    KxClipboardState state;
    state.open(true);
    // A capture runs and a newer change comes.
    state.beginCapture();
    state.markChanged();
    ASSERT_EQ(state.value(), KxClipboardState::Overtaken);
    // Drops earlier messages, so that a wake-up found below belongs to this capture.
    kplatform::control::clearPostedMessages();
    copy({ClipboardData::unicodeText(u"overtaken")});
    EXPECT_EQ(capture(), QString());
    EXPECT_TRUE(historyEntries().isEmpty());
    bool woken = false;
    for (const auto &posted : kplatform::control::postedMessages())
        woken = woken || (posted.hwnd == listener && posted.message == WM_CLIPBOARDUPDATE);
    EXPECT_TRUE(woken);

    // beginCapture leaves an overtaken word at 3, so the old capture has to end first: the word
    // goes 3, 0, 2. Then the same copy is stored.
    state.endCapture();
    state.beginCapture();
    EXPECT_TRUE(isItemMd5(capture()));
    DestroyWindow(listener);
}

TEST_F(DiskConnecterTest, NothingOnTheClipboardStoresNothing)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(capture(), QString());
    EXPECT_TRUE(m_formats.isEmpty());
    EXPECT_TRUE(historyEntries().isEmpty());
}

// ---- The format list, view records and removal ----

TEST_F(DiskConnecterTest, TheFormatListIsOneJsonObjectOfStrings)
{
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    QDir().mkpath(getDefaultItemDir() + md5);
    QFile file(KxMultiClipDiskConnecter::formatListFilePath(md5, false));
    EXPECT_EQ(file.fileName(), dataFile(md5, QStringLiteral("ft.lst")));
    const QMap<QString, QString> list = {{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                                         {QStringLiteral("HTML Format"), QStringLiteral("49350_1")}};
    KxMultiClipDiskConnecter::writeFormatListFile(file, list);
    EXPECT_EQ(JsonHelper::convertByteArrayToQJson(readFile(file.fileName())).toVariantMap(),
              (QVariantMap{{QStringLiteral("CF_UNICODETEXT"), QStringLiteral("13_1")},
                           {QStringLiteral("HTML Format"), QStringLiteral("49350_1")}}));
    EXPECT_EQ(readFormatList(md5, false), list);

    EXPECT_EQ(KxMultiClipDiskConnecter::formatListFilePath(md5, true), QString());
    // An id that does not have the form of an item md5 gets no path, so "../x" cannot lead out of
    // the history folder.
    EXPECT_EQ(KxMultiClipDiskConnecter::formatListFilePath(QStringLiteral("../x"), false), QString());
}

TEST_F(DiskConnecterTest, AViewRecordIsWrittenOnceAsADataStream)
{
    KxMultiItemData item;
    item.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    item.type = 2;
    item.content = QStringLiteral("first");
    ASSERT_TRUE(m_connecter->saveViewData(item));
    const QByteArray written = readFile(dataFile(item.md5, QStringLiteral("viewdata")));
    QByteArray expected;
    {
        QDataStream stream(&expected, QIODevice::WriteOnly);
        // This order and the 32-bit type are the layout on disk. loadViewData reads the same three
        // values, so a change here must be made on both sides.
        stream << item.md5 << qint32(2) << item.content;
    }
    EXPECT_EQ(written, expected);

    // The second save reports success but keeps the first record, so the file is compared with the
    // bytes written before.
    item.content = QStringLiteral("second");
    EXPECT_TRUE(m_connecter->saveViewData(item));
    EXPECT_EQ(readFile(dataFile(item.md5, QStringLiteral("viewdata"))), written);

    item.md5 = QStringLiteral("../escape");
    EXPECT_FALSE(m_connecter->saveViewData(item));
}

TEST_F(DiskConnecterTest, TheSignedInUsersViewRecordsComeNewestFirst)
{
    EXPECT_TRUE(m_connecter->loadViewData().empty());

    const testsupport::SignedInUser user(QStringLiteral("u42"));
    const QString userDir = getUserClipboardDir(QStringLiteral("u42"));
    // The folders are called "older" and "newer" while the records hold "m1" and "m2", so the md5
    // that is loaded must come from the record and not from the folder.
    const auto writeRecord = [&](const QString &folder, const QString &md5, qint32 type, const QString &content) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << md5 << type << content;
        testsupport::writeFile(userDir + folder + QStringLiteral("/viewdata"), bytes);
    };
    writeRecord(QStringLiteral("older"), QStringLiteral("m1"), 2, QStringLiteral("text"));
    QThread::msleep(1100); // modification times of whole seconds on some file systems
    writeRecord(QStringLiteral("newer"), QStringLiteral("m2"), 4, QStringLiteral("/p/default/x/default/2_16"));
    // A folder without a viewdata file yields no record, so two are expected below and not three.
    QDir().mkpath(userDir + QStringLiteral("collect"));

    const auto records = m_connecter->loadViewData();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->md5, QStringLiteral("m2"));
    EXPECT_EQ(records[0]->type, 4);
    // Of the two "default" folders in the path only the later one is replaced by the user's id;
    // the earlier belongs to the path above it and stays.
    EXPECT_EQ(records[0]->content, QStringLiteral("/p/default/x/u42/2_16"));
    EXPECT_EQ(records[1]->md5, QStringLiteral("m1"));
    EXPECT_EQ(records[1]->content, QStringLiteral("text"));
}

TEST_F(DiskConnecterTest, ADeleteMarkReachesTheItemData)
{
    copy({ClipboardData::unicodeText(u"marked")});
    const QString md5 = capture();
    ASSERT_FALSE(md5.isEmpty());
    KxMultiItemData item;
    item.md5 = md5;
    // Starts with the mark set, so that the call with 0 has something to clear; the call with 1
    // then sets it again.
    item.deletemark = true;
    ASSERT_TRUE(writeItemData(&item));
    m_connecter->setItemDeleteMark(md5, 0);
    EXPECT_FALSE(loadHistoryItemData(md5)->deletemark);
    m_connecter->setItemDeleteMark(md5, 1);
    EXPECT_TRUE(loadHistoryItemData(md5)->deletemark);

    m_connecter->removeItemFolder(md5);
    EXPECT_TRUE(historyEntries().isEmpty());
    // Taken as a folder name, ".." would be the parent of the history folder. It is not an item
    // md5, so nothing is removed.
    m_connecter->removeItemFolder(QStringLiteral(".."));
    EXPECT_TRUE(QFileInfo::exists(getDefaultItemDir()));
}

} // namespace
