/*
 * Checks how display marks are merged into one plug-in setting, a base64 text of JSON. The JSON
 * has the parts internal and external, chosen by the last argument of saveDisplayMarks(), and each
 * part maps a key to a small object with its mark. The helpers read that setting back, so the
 * tests compare what was really stored.
 */
#include <gtest/gtest.h>

#include "kfabroresourceutils.h"

#include "testsupport.h"

#include <ksettings.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString storedMarksText()
{
    KPluginsSettings settings;
    return settings.value(QStringLiteral("kfabroresourceshop/displayMarkEncrypt")).toString();
}

QJsonObject storedMarks()
{
    // An absent or undecodable value also comes out as an empty object, so a test for nothing
    // stored must look at the raw text.
    return QJsonDocument::fromJson(QByteArray::fromBase64(storedMarksText().toLatin1())).object();
}

QJsonObject mark(const char *value)
{
    return QJsonObject{{QStringLiteral("displayMarkEncrypt"), QLatin1String(value)}};
}

TEST(DisplayMarks, MergeByPartAndKeyAsPlainBase64Json)
{
    testsupport::TemporaryRoot root;
    KFabroResourceUtils::saveDisplayMarks(QStringLiteral("a"), QStringLiteral("1"), false);
    KFabroResourceUtils::saveDisplayMarks(QStringLiteral("b"), QStringLiteral("2"), false);
    EXPECT_EQ(storedMarks(), (QJsonObject{{QStringLiteral("internal"),
                                           QJsonObject{{QStringLiteral("a"), mark("1")},
                                                       {QStringLiteral("b"), mark("2")}}}}));

    // Saving a again with 3 must leave b alone, so internal still has two entries.
    KFabroResourceUtils::saveDisplayMarks(QStringLiteral("a"), QStringLiteral("3"), false);
    KFabroResourceUtils::saveDisplayMarks(QStringLiteral("zolq"), QStringLiteral("konlinefonts"), true);
    const QJsonObject marks = storedMarks();
    EXPECT_EQ(marks.value(QStringLiteral("internal")).toObject().value(QStringLiteral("a")).toObject(), mark("3"))
        << "the same key again replaces its entry";
    EXPECT_EQ(marks.value(QStringLiteral("internal")).toObject().size(), 2);
    EXPECT_EQ(marks.value(QStringLiteral("external")).toObject(),
              (QJsonObject{{QStringLiteral("zolq"), mark("konlinefonts")}}));
}

TEST(DisplayMarks, EmptyKeyChangesNothingAndABrokenValueStartsAgain)
{
    testsupport::TemporaryRoot root;
    // An empty key must not even write an empty structure.
    KFabroResourceUtils::saveDisplayMarks(QString(), QStringLiteral("1"), false);
    EXPECT_TRUE(storedMarksText().isEmpty());

    {
        // The settings object lives in its own block, so it is gone before saveDisplayMarks()
        // opens the setting.
        KPluginsSettings settings;
        settings.setValue(QStringLiteral("kfabroresourceshop/displayMarkEncrypt"), QStringLiteral("not base64 json"));
    }
    // The unreadable value is dropped and the new mark becomes the sole content.
    KFabroResourceUtils::saveDisplayMarks(QStringLiteral("a"), QStringLiteral("1"), true);
    EXPECT_EQ(storedMarks(), (QJsonObject{{QStringLiteral("external"), QJsonObject{{QStringLiteral("a"), mark("1")}}}}));
}

} // namespace
