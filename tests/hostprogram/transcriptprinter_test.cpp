#include "transcriptprinter.h"

#include <gtest/gtest.h>

TEST(TranscriptPrinter, MarksEachCheckAndCountsTheProblems)
{
    QString text;
    QTextStream stream(&text);
    TranscriptPrinter out(stream);
    out.step(QStringLiteral("First"));
    out.pass(QStringLiteral("went well"));
    EXPECT_TRUE(out.check(true, QStringLiteral("also well")));
    EXPECT_FALSE(out.check(false, QStringLiteral("did the wrong thing")));
    out.step(QStringLiteral("Second"));
    out.missing(QStringLiteral("no answer"));
    EXPECT_EQ(out.problems(), 2);
    EXPECT_EQ(out.steps(), 2);
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("[1] First")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    ok       went well")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    ok       also well")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    FAILED   did the wrong thing")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[2] Second")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    MISSING  no answer")));
}

TEST(TranscriptPrinter, ShowsTheHistoryUnderItsTitle)
{
    QString text;
    QTextStream stream(&text);
    TranscriptPrinter out(stream);
    out.history(QStringLiteral("History at start"), {});
    HistoryRow row;
    row.number = 1;
    row.md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    row.type = 2;
    out.history(QStringLiteral("History at the end"), {row});
    EXPECT_TRUE(text.contains(QStringLiteral("History at start (0 rows):\n  (empty)\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("History at the end (1 rows):\n  #  md5"))) << text.toStdString();
}

TEST(TranscriptPrinter, ShortensLongAnswersToOneLine)
{
    EXPECT_EQ(TranscriptPrinter::shortened(QStringLiteral("a\nb"), 10), QStringLiteral("a\\nb"));
    EXPECT_EQ(TranscriptPrinter::shortened(QString(12, QLatin1Char('x')), 10),
              QStringLiteral("xxxxxxxxxx... (12 characters)"));
}
