/*
 * Checks the text collected from an open document for each of the three applications: names,
 * headings, the text around the cursor, text boxes, sheet titles and cells. A test sets up a
 * document through the fixture, runs the collector and parses the returned JSON items with the
 * helpers here. Much of it is about limits, such as ten items per list, and about the order of
 * cleaning and cutting. Several tests finish by counting live host objects, since a collector must
 * release what it took even when it fails.
 */
#include <gtest/gtest.h>

#include "kpiccontentutil.h"

#include "documenttestsupport.h"

#include <kxdocumentcodes.h>
#include <kxobjectfactory.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace control = khost::control;

namespace {

// Text that does not parse gives an empty object, so its fields read as empty strings and the
// comparison fails instead of crashing.
QJsonObject objectOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// An item without a name adds an empty string and is not skipped, so the list keeps the length and
// order of the items.
QStringList namesOf(const QList<QString> &items)
{
    QStringList names;
    for (const QString &item : items)
        names.append(objectOf(item).value(QStringLiteral("name")).toString());
    return names;
}

QStringList idsOf(const QList<QString> &items)
{
    QStringList ids;
    for (const QString &item : items)
        ids.append(objectOf(item).value(QStringLiteral("id")).toString());
    return ids;
}

QStringList repeated(int count, const char *text)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QLatin1String(text));
    return list;
}

KxShapePtr textBox(const QString &text)
{
    auto shape = KxShapePtr::create();
    shape->type = khost::codes::ShapeTextBox;
    // Empty text leaves the shape without any paragraph, not with one empty paragraph.
    if (!text.isEmpty())
        shape->paragraphs = QStringList{text};
    return shape;
}

TEST(ContentText, CleaningDropsFullStopsAndWhiteSpace)
{
    struct Case
    {
        const char *what;
        QString text;
        QString cleaned;
    };
    // The ideographic space U+3000 counts as white space, and a lone carriage return goes as well
    // as a CR LF pair. Of the punctuation shown only the full stop is removed.
    const Case cases[] = {
        {"full stops and spaces", QStringLiteral("A. B. C."), QStringLiteral("ABC")},
        {"tabs and line ends", QStringLiteral("a\tb\r\nc\rd"), QStringLiteral("abcd")},
        {"an ideographic space", QStringLiteral("\u4e2d\u3000\u6587"), QStringLiteral("\u4e2d\u6587")},
        {"other punctuation stays", QStringLiteral("a,b;c!"), QStringLiteral("a,b;c!")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cleanContentText(c.text), c.cleaned) << c.what;
}

TEST(ContentText, ColumnLettersInA1Notation)
{
    // Columns count from 1 and the notation has no zero digit, so the carry comes after Z: 26 is Z
    // and 27 is AA. The last two-letter column is 26 * 26 + 26 = 702, ZZ, and 703 starts three
    // letters.
    const std::pair<int, const char *> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},  {28, "AB"},
                                                  {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto &c : cases)
        EXPECT_EQ(columnLetters(c.first), QLatin1String(c.second)) << c.first;
}

// Adds nothing to its base; it only groups the tests. openDocument() has to run before a test uses
// document.
class ContentCollectors : public doctest::DocumentTest
{
};

TEST_F(ContentCollectors, RecentDocumentsOfTheRunningApplicationAtMostTen)
{
    openDocument("zolq");
    // The 999 milliseconds tell truncation from rounding: 50 seconds later is 1700000050999 ms,
    // which must come out as 1700000050.
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000999, Qt::UTC);
    QList<KxRecentFileRecord> records;
    // The newest record belongs to another application and must be passed over. That leaves 1 + 12
    // matching ones, cut to ten: any.txt, then doc0 to doc8.
    records.append({QStringLiteral("qir"), QStringLiteral("sheet.et"), base.addSecs(100)});
    records.append({QString(), QStringLiteral("any.txt"), base.addSecs(50)});
    for (int i = 0; i < 12; ++i)
        records.append({QStringLiteral("zolq"), QStringLiteral("doc%1.wps").arg(i), base.addSecs(-i)});
    KxDocument::setRecentFileRecords(records);

    QList<QString> items;
    EXPECT_EQ(collectRecentDocuments(items), S_OK);
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(objectOf(items.at(0)).value(QStringLiteral("name")).toString(), QStringLiteral("any.txt"))
        << "an empty application matches";
    EXPECT_EQ(objectOf(items.at(0)).value(QStringLiteral("time")).toVariant().toLongLong(), 1700000050LL)
        << "whole seconds";
    EXPECT_EQ(objectOf(items.at(1)).value(QStringLiteral("name")).toString(), QStringLiteral("doc0.wps"));
    EXPECT_FALSE(namesOf(items).contains(QStringLiteral("sheet.et")));
    EXPECT_EQ(objectOf(items.at(1)).keys(), (QStringList{"name", "time"}));
}

TEST_F(ContentCollectors, TheWordProcessorsLowestHeadingLevelCleanedAndCut)
{
    openDocument("zolq", "Report.wps");
    // The smallest heading level present is 2, and only its three headings are taken; the body
    // text at 0 and the deeper level 3 are left out. The item id still says LEVEL_1, whatever the
    // real level is.
    document->setParagraphs({{QStringLiteral("Body text first."), 0},
                             {QStringLiteral("Part. One"), 2},
                             {QStringLiteral("Deeper"), 3},
                             {QStringLiteral("Body."), 0},
                             {QStringLiteral("  Part Two  "), 2},
                             {QStringLiteral("An extremely long heading text that goes on and on"), 2}});
    ZolqContentRecord record;
    EXPECT_EQ(KZolqPicContentUtil::instance()->collectContent(record), S_OK);
    EXPECT_EQ(record.docName, QStringLiteral("Report.wps"));
    EXPECT_EQ(idsOf(record.headingItems), repeated(3, "ZOLQ_OUTLINE_LEVEL_1"));
    // The last heading has 41 characters once cleaned and loses its final n. Cutting the raw text
    // first would have left fewer than 40.
    EXPECT_EQ(namesOf(record.headingItems),
              (QStringList{QStringLiteral("PartOne"), QStringLiteral("PartTwo"),
                           QStringLiteral("Anextremelylongheadingtextthatgoesonando")}))
        << "cleaned before the cut to 40 characters";
}

TEST_F(ContentCollectors, TheWordProcessorsHeadingLimits)
{
    openDocument("zolq");
    QList<KxParagraph> paragraphs;
    // Twelve headings on one level, two more than are kept.
    for (int i = 0; i < 12; ++i)
        paragraphs.append({QStringLiteral("H%1").arg(i), 1});
    document->setParagraphs(paragraphs);
    ZolqContentRecord ten;
    KZolqPicContentUtil::instance()->collectContent(ten);
    EXPECT_EQ(ten.headingItems.size(), 10);

    // Only the first 200 paragraphs are scanned.
    paragraphs.clear();
    // Late becomes paragraph 201, just outside the scan. Removing one paragraph further down makes
    // it number 200, the last one read.
    for (int i = 0; i < 200; ++i)
        paragraphs.append({QStringLiteral("b"), 0});
    paragraphs.append({QStringLiteral("Late"), 1});
    document->setParagraphs(paragraphs);
    ZolqContentRecord late;
    EXPECT_EQ(KZolqPicContentUtil::instance()->collectContent(late), S_OK);
    EXPECT_TRUE(late.headingItems.isEmpty());
    paragraphs.removeAt(0);
    document->setParagraphs(paragraphs);
    ZolqContentRecord inside;
    KZolqPicContentUtil::instance()->collectContent(inside);
    EXPECT_EQ(namesOf(inside.headingItems), QStringList{QStringLiteral("Late")});
}

TEST_F(ContentCollectors, TheTextAroundTheWordProcessorsCursor)
{
    openDocument("zolq");
    // 300 characters: "0123456789" thirty times, with a full stop and a space in place of two.
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("0123456789");
    // Both replaced characters lie in the window from 70 to 119, which is what the collector reads
    // before a cursor at 120.
    text[105] = QLatin1Char('.');
    text[106] = QLatin1Char(' ');
    document->setParagraphs({{text, 0}});

    struct Case
    {
        const char *what;
        int start;
        int end;
        QString before;
        QString after;
        QString selected;
    };
    // The window on each side is 50 characters, and one that does not fit is dropped, not
    // shortened: a selection ending at 260 would need text up to 310 of 300, so nothing comes
    // after it. Before the cursor the start must even lie beyond 50, since exactly 50 gives
    // nothing.
    const Case cases[] = {
        {"a cursor at 50 has nothing before", 50, 50, QString(), text.mid(50, 50), QString()},
        {"a cursor at 120", 120, 120, cleanContentText(text.mid(70, 50)), text.mid(120, 50), QString()},
        {"80 selected characters give their first 50", 120, 200, cleanContentText(text.mid(70, 50)),
         text.mid(200, 50), text.mid(120, 50)},
        {"a selection whose window reaches past the end", 40, 260, QString(), QString(),
         cleanContentText(text.mid(40, 220)).left(50)},
    };
    for (const Case &c : cases) {
        KxTextSelection selection;
        selection.start = c.start;
        selection.end = c.end;
        document->setTextSelection(selection);
        ZolqContentRecord record;
        EXPECT_EQ(KZolqPicContentUtil::instance()->collectContent(record), S_OK) << c.what;
        EXPECT_EQ(record.textBefore, c.before) << c.what;
        EXPECT_EQ(record.textAfter, c.after) << c.what;
        EXPECT_EQ(record.selectionText, c.selected) << c.what;
    }
    // Cleaning takes two of the 50 characters and the window is not widened to make up for them,
    // so 48 remain.
    EXPECT_EQ(cleanContentText(text.mid(70, 50)).size(), 48) << "the window was cleaned";
}

TEST_F(ContentCollectors, TheWordProcessorNeedsATextDocument)
{
    // No document is open yet, which must be reported as a failure and not as an empty record.
    ZolqContentRecord record;
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(KZolqPicContentUtil::instance()->collectContent(record), E_FAIL) << "no document";
    openDocument("qir");
    // Names the word processor again, so that the second failure is due to the workbook and not to
    // the application name.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(KZolqPicContentUtil::instance()->collectContent(record), E_FAIL) << "a workbook";
    // The refused workbook must not leave an object-model reference behind.
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

TEST_F(ContentCollectors, ThePresentationsTextBoxesOfTheCurrentSlide)
{
    openDocument("vyp", "Deck.dps");
    EXPECT_EQ(document->addSlide(), 0);
    document->addSlide();
    // Slide indexes start at 0, so this is the second slide; the text box on the first must not
    // appear.
    document->setActiveSlide(1);
    document->insertShape(0, textBox(QStringLiteral("not the current slide")));
    document->insertShape(1, textBox(QStringLiteral("Hello. World")));
    // A text box without text must yield no item, hence two items from the three shapes on this
    // slide.
    document->insertShape(1, textBox(QString()));
    auto group = KxShapePtr::create();
    group->type = khost::codes::ShapeGroup;
    // The members' texts are joined in order and cleaned: Left and Right side give LeftRightside.
    group->members = {textBox(QStringLiteral("Left")), textBox(QStringLiteral("Right side"))};
    document->insertShape(1, group);

    VypContentRecord record;
    EXPECT_EQ(KVypPicContentUtil::instance()->collectContent(record), S_OK);
    EXPECT_EQ(objectOf(record.docNameItem),
              (QJsonObject{{QStringLiteral("id"), QStringLiteral("VYP_DOC_NAME")},
                           {QStringLiteral("name"), QStringLiteral("Deck.dps")}}));
    EXPECT_EQ(idsOf(record.textBoxItems), repeated(2, "VYP_TEXT_BOX"));
    EXPECT_EQ(namesOf(record.textBoxItems),
              (QStringList{QStringLiteral("HelloWorld"), QStringLiteral("LeftRightside")}))
        << "a group is one item of its members joined";

    // With the two texts already there the slide has 14, of which ten may be returned.
    for (int i = 0; i < 12; ++i)
        document->insertShape(1, textBox(QStringLiteral("box%1").arg(i)));
    VypContentRecord many;
    KVypPicContentUtil::instance()->collectContent(many);
    EXPECT_EQ(many.textBoxItems.size(), 10);
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
    EXPECT_EQ(control::liveShapeObjects(), 0);
}

// A missing slide is no error: the call still succeeds and the text boxes are just empty.
TEST_F(ContentCollectors, APresentationWithoutSlidesGivesItsNameOnly)
{
    openDocument("vyp", "Empty.dps");
    VypContentRecord record;
    EXPECT_EQ(KVypPicContentUtil::instance()->collectContent(record), S_OK);
    EXPECT_FALSE(record.docNameItem.isEmpty());
    EXPECT_TRUE(record.textBoxItems.isEmpty());
}

TEST_F(ContentCollectors, TheSpreadsheetsSheetsAndCellTexts)
{
    openDocument("qir", "Book.et");
    QList<KxWorksheet> sheets;
    // One title more than the limit of ten.
    for (int i = 1; i <= 11; ++i)
        sheets.append({QStringLiteral("Sheet %1").arg(i), {}, {}});
    document->setWorksheets(sheets);
    document->setActiveSheet(0);
    // The cells go in row by row but are read by column: A gives ab1 and the two ideographs, B
    // gives x, and AB, column 28, gives far. 3.14 cleans to digits alone, 42 is a number and the
    // three stops clean to nothing, so these give no item.
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("A1"),
                                  {{QStringLiteral("ab 1"), QStringLiteral("3.14")},
                                   {QStringLiteral("\u4e2d\u6587"), 42},
                                   {QStringLiteral("..."), QStringLiteral("x")}}));
    ASSERT_TRUE(control::setCells(document, 0, QStringLiteral("AB1"), {{QStringLiteral("far")}}));

    QirContentRecord record;
    EXPECT_EQ(KQirPicContentUtil::instance()->collectContent(record), S_OK);
    EXPECT_EQ(objectOf(record.docNameItem).value(QStringLiteral("id")).toString(),
              QStringLiteral("QIR_DOC_NAME"));
    EXPECT_EQ(record.sheetTitleItems.size(), 10);
    EXPECT_EQ(namesOf(record.sheetTitleItems).first(), QStringLiteral("Sheet 1")) << "titles are not cleaned";
    EXPECT_EQ(idsOf(record.textBoxItems), repeated(4, "QIR_TEXT_BOX"));
    EXPECT_EQ(namesOf(record.textBoxItems),
              (QStringList{QStringLiteral("ab1"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("x"),
                           QStringLiteral("far")}))
        << "column by column; digits and stops alone give none";
}

TEST_F(ContentCollectors, TheSpreadsheetsCellLimits)
{
    openDocument("qir");
    QList<QVariantList> rows;
    // Column a alone has more rows than the ten that are read; those ten fill the item limit, so
    // column b is never reached.
    for (int r = 0; r < 12; ++r)
        rows.append(QVariantList{QStringLiteral("a%1").arg(r), QStringLiteral("b%1").arg(r)});
    control::setCells(document, 0, QStringLiteral("A1"), rows);
    QirContentRecord record;
    KQirPicContentUtil::instance()->collectContent(record);
    EXPECT_EQ(namesOf(record.textBoxItems),
              (QStringList{"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"}))
        << "ten rows of a column, then the limit of ten items";

    // Past the 40th column nothing is read.
    document->setWorksheets({{QStringLiteral("S"), {}, {}}});
    // A number gives no item, so this cell only puts a value at the start of the sheet.
    control::setCells(document, 0, QStringLiteral("A1"), {{1}});
    // AO is column 41 and AN column 40, so the two texts lie on either side of the limit.
    control::setCells(document, 0, QStringLiteral("AO1"), {{QStringLiteral("col41")}});
    control::setCells(document, 0, QStringLiteral("AN1"), {{QStringLiteral("col40")}});
    QirContentRecord wide;
    KQirPicContentUtil::instance()->collectContent(wide);
    EXPECT_EQ(namesOf(wide.textBoxItems), QStringList{QStringLiteral("col40")});
}

TEST_F(ContentCollectors, ASpreadsheetWithoutValuesStillGivesItsTitles)
{
    openDocument("qir");
    QirContentRecord record;
    EXPECT_EQ(KQirPicContentUtil::instance()->collectContent(record), S_OK);
    EXPECT_TRUE(record.textBoxItems.isEmpty());
    // The new workbook brings one sheet, whose title is collected although no cell has a value.
    EXPECT_EQ(namesOf(record.sheetTitleItems), QStringList{QStringLiteral("Sheet1")});
    EXPECT_FALSE(record.docNameItem.isEmpty());

    // Closing the document turns the same call from success into E_FAIL, and no live object may
    // remain afterwards.
    control::closeDocument(document);
    QirContentRecord none;
    EXPECT_EQ(KQirPicContentUtil::instance()->collectContent(none), E_FAIL);
    EXPECT_EQ(control::liveObjectModelObjects(), 0);
}

} // namespace
