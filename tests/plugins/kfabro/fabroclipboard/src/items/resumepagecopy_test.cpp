/*
 * Checks the record that a resume page leaves in the settings group ktavroresume and how it
 * changes the next copied item. setRecord plants records, applyResumeTempContent uses and consumes
 * them, and groupKeys shows which keys are left. A key counts as a record key when it contains
 * "tempContent" in exactly that case. The settings are shared by all steps of a test, so a record
 * that is not consumed or cleared is seen by the following step.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include "kxmultiitemdata.h"
#include "resumepagecopy.h"

#include <jsonhelper.h>
#include <ksettings.h>

#include <QJsonObject>

namespace {

const char kFolderId[] = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}";

// The settings object lives only for this call, so the value is handed over before the code under
// test opens the group.
void setRecord(const QString &key, const QString &text)
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QStringLiteral("ktavroresume"));
    settings.setValue(key, text);
}

QStringList groupKeys()
{
    KPluginsSettings settings(QSettings::UserScope);
    settings.beginGroup(QStringLiteral("ktavroresume"));
    return settings.childKeys();
}

// The default folder id is a valid one, so a test that expects no filing has to pass another. The
// mixed case in "Vyp.exe" shows whether the origin is copied unchanged.
QString record(int type, const QString &folderId = QLatin1String(kFolderId))
{
    return JsonHelper::variantMapSerialize(
        {{QStringLiteral("type"), type},
         {QStringLiteral("folderid"), folderId},
         {QStringLiteral("from"), QVariantMap{{QStringLiteral("source"), QStringLiteral("Vyp.exe")},
                                              {QStringLiteral("time"), 17}}}});
}

clpbrd::KxMultiItemData textItem()
{
    clpbrd::KxMultiItemData item;
    item.md5 = QStringLiteral("99990000999900009999000099990000");
    item.type = 0x2;
    item.content = QStringLiteral("copied text");
    return item;
}

class ResumePageCopyTest : public ::testing::Test
{
protected:
    testsupport::TemporaryRoot m_root;
};

TEST_F(ResumePageCopyTest, TheRecordsTypeDecidesWhatHappensToTheItem)
{
    struct Case
    {
        const char *name;
        QString text;
        bool pending;
        bool applied;
        bool consumed;
        bool filed;
    };
    // The return value reports only the wrapping. Type 5 returns false although the item was filed
    // and the record removed, while a record of type 0 or broken text is not pending and stays in
    // the settings.
    const Case cases[] = {
        {"type 0 is no record", record(0), false, false, false, false},
        {"type 5 is consumed and files the item only", record(5), true, false, true, true},
        {"type 3 files and wraps the item", record(3), true, true, true, true},
        {"text that is no JSON is no record", QStringLiteral("{type: 3"), false, false, false, false},
        {"a folder id that is none is not applied", record(3, QStringLiteral("../x")), true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setRecord(QStringLiteral("tempContent"), c.text);
        EXPECT_EQ(hasResumeTempContent(), c.pending);
        EXPECT_EQ(resumeTempContent(), c.pending ? c.text : QString());

        clpbrd::KxMultiItemData item = textItem();
        EXPECT_EQ(applyResumeTempContent(&item), c.applied);
        EXPECT_EQ(item.folderid, c.filed ? QLatin1String(kFolderId) : QString());
        // Wrapping does not change the type here, not even for type 3; the 0x10 appears only in
        // items that went through applyPageCopyMarkers.
        EXPECT_EQ(item.type, 0x2);
        EXPECT_EQ(groupKeys().isEmpty(), c.consumed);
        if (c.applied) {
            const QJsonObject content = JsonHelper::convertStringToQJson(item.content);
            EXPECT_EQ(content.value(QStringLiteral("content")).toString(), QStringLiteral("copied text"));
            EXPECT_EQ(content.value(QStringLiteral("from")).toObject().value(QStringLiteral("source")).toString(),
                      QStringLiteral("Vyp.exe"));
        } else {
            EXPECT_EQ(item.content, QStringLiteral("copied text"));
        }
        // Rows that consume nothing leave their key behind, so it is cleared to give the next row
        // an empty group.
        clearResumeTempContent();
    }
}

TEST_F(ResumePageCopyTest, TheFirstListedKeyIsReadAndEveryRecordKeyIsConsumed)
{
    // The type 5 record is stored first but its key sorts second, so the order of writing must not
    // decide which one is read.
    setRecord(QStringLiteral("b_tempContent"), record(5));
    setRecord(QStringLiteral("a_tempContent"), record(3));
    setRecord(QStringLiteral("TempContentOther"), record(3));
    EXPECT_EQ(resumeTempContent(), record(3));

    clpbrd::KxMultiItemData item = textItem();
    // True proves that the type 3 record was used, as type 5 would return false.
    EXPECT_TRUE(applyResumeTempContent(&item));
    // The unused b_tempContent is gone as well; otherwise it would be applied to a later,
    // unrelated copy. The capital T keeps the other key out of the match.
    EXPECT_EQ(groupKeys(), QStringList{QStringLiteral("TempContentOther")});
    EXPECT_FALSE(hasResumeTempContent());
}

TEST_F(ResumePageCopyTest, AnyRecordKeyCountsAsAKeyWhateverItHolds)
{
    EXPECT_FALSE(hasResumeRecordKey());
    setRecord(QStringLiteral("other"), record(3));
    EXPECT_FALSE(hasResumeRecordKey());
    // A record of type 0 is the case where the two checks differ: the key exists, but it holds
    // nothing to apply.
    setRecord(QStringLiteral("page_tempContent"), record(0));
    EXPECT_TRUE(hasResumeRecordKey());
    EXPECT_FALSE(hasResumeTempContent());
    clearResumeTempContent();
    EXPECT_FALSE(hasResumeRecordKey());
}

TEST_F(ResumePageCopyTest, ClearingRemovesEveryRecordKeyAndNothingElse)
{
    setRecord(QStringLiteral("tempContent1"), record(3));
    // Clearing goes by the key alone, so a record that could never be applied is removed too.
    setRecord(QStringLiteral("tempContent2"), record(0));
    setRecord(QStringLiteral("other"), QStringLiteral("kept"));
    clearResumeTempContent();
    EXPECT_EQ(groupKeys(), QStringList{QStringLiteral("other")});
    EXPECT_FALSE(hasResumeTempContent());
    EXPECT_EQ(resumeTempContent(), QString());
}

TEST_F(ResumePageCopyTest, ANullItemConsumesNothing)
{
    setRecord(QStringLiteral("tempContent"), record(3));
    // The record has to survive a call without an item, so that it is still there for the next
    // real copy.
    EXPECT_FALSE(applyResumeTempContent(nullptr));
    EXPECT_TRUE(hasResumeTempContent());
    EXPECT_FALSE(applyResumeRecord(nullptr, QVariantMap()));
}

} // namespace
