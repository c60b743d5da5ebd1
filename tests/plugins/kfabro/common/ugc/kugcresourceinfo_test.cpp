// The record, the kinds and codes with their page texts, and the reply readers.
#include <gtest/gtest.h>

#include <kugcresourceinfo.h>

#include <QRegularExpression>

namespace {

// An untouched record still fills twelve keys: kind and application come out as words for an
// invalid value, not as empty text. The size check makes every field added to the map show up
// here.
TEST(UgcResourceInfo, ADefaultRecordAsThePageSeesIt)
{
    const QVariantMap map = KUgcResourceInfo().toVariantMap();
    EXPECT_EQ(map.size(), 12);
    EXPECT_EQ(map.value("resType").toString(), QStringLiteral("invalidresource"));
    EXPECT_EQ(map.value("appType").toString(), QStringLiteral("invalidapp"));
    EXPECT_EQ(map.value("size").toULongLong(), 0u);
    EXPECT_EQ(map.value("errorCode").toInt(), 0);
    EXPECT_TRUE(map.value("previewCdnLinks").toStringList().isEmpty());
    EXPECT_TRUE(map.value("internExtraInfo").toMap().isEmpty());
    // contains() is needed here, as value() would give the same empty text for a key left out as
    // for one that is empty.
    EXPECT_FALSE(map.contains("sha1"));
    EXPECT_FALSE(map.contains("localThumbFilePaths"));
}

// The look-up ignores case but wants the whole word: "Icons" gives 9, "icon" gives -1. Numbers are
// not taken in place of words, neither the text "9" nor a variant holding 8.
TEST(UgcResourceInfo, KindAndApplicationTexts)
{
    struct Case
    {
        QVariant value;
        int kind;
    };
    const Case cases[] = {{QStringLiteral("pictures"), 8}, {QStringLiteral("Pictures"), 8}, {QStringLiteral("PICTURES"), 8},
                          {QStringLiteral("Icons"), 9},    {QStringLiteral("icon"), -1},    {QStringLiteral("9"), -1},
                          {QVariant(8), -1},               {QStringLiteral(""), -1},        {QVariant(), -1},
                          {QStringLiteral("-1"), -1},      {QStringLiteral("groupshape"), 25}};
    for (const Case &c : cases)
        EXPECT_EQ(ugcResourceTypeFromText(c.value), c.kind) << c.value.toString().toStdString();
    EXPECT_EQ(ugcAppTypeFromText(QStringLiteral("Vyp")), 3);
    EXPECT_EQ(ugcAppTypeFromText(QVariant()), -1);
    EXPECT_EQ(ugcErrorCodeText(65536), QStringLiteral("cloud_file_not_found_error"));
    EXPECT_EQ(ugcErrorCodeText(12), QStringLiteral("cloud_personal_workspace_forbid"));
    // Codes and kinds without a text give an empty string, not a fallback word.
    EXPECT_EQ(ugcErrorCodeText(14), QString());
    EXPECT_EQ(ugcResourceTypeText(4), QString());
}

// The thumbnails go one way: fromVariantMap() reads them into the record, toVariantMap() leaves
// them out.
TEST(UgcResourceInfo, ARoundTripKeepsThePagesCodeAndDropsThumbnails)
{
    const KUgcResourceInfo info = KUgcResourceInfo::fromVariantMap(
        {{"resType", "icons"}, {"appType", "zolq"}, {"localThumbFilePaths", QStringList{"a.png"}}, {"errorCode", 65536},
         {"size", 12}, {"name", "n"}});
    EXPECT_EQ(info.localThumbFilePaths, QStringList{"a.png"});
    const QVariantMap again = info.toVariantMap();
    EXPECT_EQ(again.value("errorCode").toInt(), 65536);
    EXPECT_EQ(again.value("resType").toString(), QStringLiteral("icons"));
    EXPECT_EQ(again.value("appType").toString(), QStringLiteral("zolq"));
    EXPECT_FALSE(again.contains("localThumbFilePaths"));
}

// The look-ups differ in what they give for a kind they have no entry for: the display name of 4
// is "Default", its page text is empty, and the suffixes of 2 are an empty list.
TEST(UgcResourceInfo, KindTables)
{
    EXPECT_EQ(ugcResourceTypeDisplayName(4), QStringLiteral("Default"));
    EXPECT_EQ(ugcResourceTypeDisplayName(11), QStringLiteral("Default"));
    EXPECT_EQ(ugcResourceTypeDisplayName(8), QStringLiteral("Picture"));
    EXPECT_EQ(ugcResourceTypeSuffixes(9), (QStringList{"svg", "png"}));
    EXPECT_EQ(ugcResourceTypeSuffixes(1), (QStringList{"docx", "doc", "txt", "pptx", "ppt", "xlsx", "xls", "pdf"}));
    EXPECT_TRUE(ugcResourceTypeSuffixes(2).isEmpty());
    EXPECT_EQ(ugcResourceTypeApplyName(12), QStringLiteral("sound"));
    EXPECT_EQ(ugcResourceTypeApplyName(-1), QString());
    // Kind 10 passes through unchanged, while 8 becomes 0.
    EXPECT_EQ(ugcResourceFromDocument(10), 10);
    EXPECT_EQ(ugcResourceFromDocument(8), 0);
    // The last folder is the display name of the kind, so a changed display name also moves the
    // cloud folder.
    EXPECT_EQ(makeCloudFolderPath(8), QStringLiteral("My Resource|Fabro Resource|Picture"));
}

TEST(UgcResourceInfo, TheCloudFileNameKeepsTheSuffixAsItStands)
{
    KUgcResourceInfo info;
    info.resType = 8;
    info.md5 = QStringLiteral("0123abcd");
    info.localFilePath = QStringLiteral("/x/my.photo.PNG");
    // The thirteen digits do not come from the record, so just their number is checked. The
    // anchors make the whole name count: "my.photo.PNG" may leave nothing but ".PNG" behind.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Picture_\\d{13}_0123abcd\\.PNG$")).match(makeCloudFileName(info)).hasMatch())
        << makeCloudFileName(info).toStdString();
}

// Each reader takes a callback and returns a function that is fed the reply's text.
TEST(UgcResourceInfo, ReplyReaders)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        QString id;
    };
    const Case cases[] = {
        {"a positive id", R"({"data":{"id":12345}})", QStringLiteral("12345")},
        {"id zero", R"({"data":{"id":0}})", QString()},
        {"negative", R"({"data":{"id":-3}})", QString()},
        {"missing", R"({"data":{}})", QString()},
        {"not a number", R"({"data":{"id":"abc"}})", QString()},
        {"a fraction", R"({"data":{"id":1.5}})", QString()},
        {"no object", "[1]", QString()},
    };
    for (const Case &c : cases) {
        // A start value other than empty shows that the callback ran: without the call, the rows
        // expecting an empty id would fail too.
        QString got = QStringLiteral("unset");
        readCommitReply([&got](const QString &id) { got = id; })(QString::fromUtf8(c.body));
        EXPECT_EQ(got, c.id) << c.name;
    }
    QString url = QStringLiteral("unset");
    readFileUrlReply([&url](const QString &u) { url = u; })("not json");
    EXPECT_EQ(url, QString());
    QVariantMap data{{"x", 1}};
    readUploadRequestReply([&data](const QVariantMap &d) { data = d; })(R"({"data":{"url":"u","parentid":3}})");
    EXPECT_EQ(data.value("url").toString(), QStringLiteral("u"));
    QString name;
    // The new file name stands at the top level of this reply, not under "data".
    readTransferReply([&name](const QString &n) { name = n; })(QStringLiteral(R"({"newfilename":"nf"})"));
    EXPECT_EQ(name, QStringLiteral("nf"));
}

} // namespace
