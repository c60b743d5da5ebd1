/*
 * Checks how text and colours of a document become the parameters of a resource match. The first
 * test feeds content records straight to the JSON conversions; the others open a document, call
 * getMatchParams and take the result apart. "words" is decrypted with the private half of a key
 * pair whose public half the fixture puts into the settings, while "colors" is plain JSON. The
 * fixture caches one object-model document and releases it at the end, and the last test counts
 * the live objects to show that nothing else is still held.
 */
#include <gtest/gtest.h>

#include "kfabroresourceutils.h"
#include "kpiccontentutil.h"

#include "documenttestsupport.h"
#include "testcrypto.h"

#include <kaesencrypt.h>
#include <kdrawing.h>
#include <krsaencrypt.h>
#include <ksettings.h>
#include <kxdocumentcodes.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace control = khost::control;

namespace {

// Text that is no JSON array gives an empty array, so a bad conversion shows up as a failed
// comparison.
QJsonArray arrayOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

// The name is read as UTF-8, so a caller can pass CJK text as bytes; the id is plain Latin-1.
QJsonObject item(const char *id, const char *name)
{
    return QJsonObject{{QStringLiteral("id"), QLatin1String(id)},
                       {QStringLiteral("name"), QString::fromUtf8(name)}};
}

TEST(TextFeatures, EachApplicationsRecordInItsThreeArrays)
{
    ZolqContentRecord zolq;
    // Set on purpose although it must not appear: docNames is filled from documentItems alone.
    zolq.docName = QStringLiteral("not sent");
    zolq.textBefore = QStringLiteral("before");
    zolq.textAfter = QStringLiteral("after");
    zolq.selectionText = QStringLiteral("selected");
    // Each item is itself JSON text that the conversion parses. "[1]" parses well but is an array,
    // not an object, so it yields {} and still keeps its place in the title.
    zolq.headingItems = {QStringLiteral("{\"id\":\"ZOLQ_OUTLINE_LEVEL_1\",\"name\":\"H\"}"),
                         QStringLiteral("[1]")};
    zolq.documentItems = {QStringLiteral("{\"name\":\"a.wps\",\"time\":5}")};
    const QJsonArray zolqFeatures = arrayOf(KFabroResourceUtils::zolqContentToJson(zolq));
    ASSERT_EQ(zolqFeatures.size(), 1);
    const QJsonObject zolqObject = zolqFeatures.first().toObject();
    // QJsonObject returns its keys sorted, so this order says nothing about the order of writing.
    EXPECT_EQ(zolqObject.keys(), (QStringList{"content", "docNames", "title"}));
    EXPECT_EQ(zolqObject.value(QStringLiteral("docNames")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("a.wps")},
                                      {QStringLiteral("time"), 5}}}));
    EXPECT_EQ(zolqObject.value(QStringLiteral("title")).toArray(),
              (QJsonArray{item("ZOLQ_OUTLINE_LEVEL_1", "H"), QJsonObject()}))
        << "an item that is no object becomes {}";
    // The order is fixed as before, after, selected; the word processor test below reads the
    // selection at index 2.
    EXPECT_EQ(zolqObject.value(QStringLiteral("content")).toArray(),
              (QJsonArray{item("ZOLQ_CURSOR_BEFORE", "before"), item("ZOLQ_CURSOR_AFTER", "after"),
                          item("ZOLQ_CURSOR_SELECT", "selected")}));

    // Here the document's name does go out, as the title. No recent documents belong to this
    // record, so docNames is an empty array.
    VypContentRecord vyp;
    vyp.docNameItem = QStringLiteral("{\"id\":\"VYP_DOC_NAME\",\"name\":\"d\"}");
    vyp.textBoxItems = {QStringLiteral("{\"id\":\"VYP_TEXT_BOX\",\"name\":\"t\"}")};
    const QJsonObject vypObject = arrayOf(KFabroResourceUtils::vypContentToJson(vyp)).first().toObject();
    EXPECT_EQ(vypObject.value(QStringLiteral("title")).toArray(), (QJsonArray{item("VYP_DOC_NAME", "d")}));
    EXPECT_EQ(vypObject.value(QStringLiteral("content")).toArray(), (QJsonArray{item("VYP_TEXT_BOX", "t")}));
    EXPECT_EQ(vypObject.value(QStringLiteral("docNames")).toArray(), QJsonArray());

    // Unlike the presentation's record, this one keeps the document's name back: the title is made
    // of the sheet titles.
    QirContentRecord qir;
    qir.docNameItem = QStringLiteral("{\"id\":\"QIR_DOC_NAME\",\"name\":\"not sent\"}");
    qir.sheetTitleItems = {QStringLiteral("{\"id\":\"QIR_SHEET_TITLE\",\"name\":\"S\"}")};
    qir.textBoxItems = {QStringLiteral("{\"id\":\"QIR_TEXT_BOX\",\"name\":\"c\"}")};
    const QJsonObject qirObject = arrayOf(KFabroResourceUtils::qirContentToJson(qir)).first().toObject();
    EXPECT_EQ(qirObject.value(QStringLiteral("title")).toArray(), (QJsonArray{item("QIR_SHEET_TITLE", "S")}));
    EXPECT_EQ(qirObject.value(QStringLiteral("content")).toArray(), (QJsonArray{item("QIR_TEXT_BOX", "c")}));
}

// Adds a service key and a cached document object to the document fixture. The key pair is shared
// by the suite, while the public key is written to the settings anew for each test.
class MatchParams : public doctest::DocumentTest
{
protected:
    // Generating an RSA key pair is slow, so it is done once for the suite and not for each test.
    static void SetUpTestSuite() { s_keys = testsupport::generateRsaKeyPair(); }
    void SetUp() override
    {
        doctest::DocumentTest::SetUp();
        setPublicKey(s_keys.publicKey);
    }
    void TearDown() override
    {
        // Released before the base resets the document model, so that the reference does not
        // outlive the model. It is null in a test that never called object().
        if (m_object)
            m_object->Release();
        doctest::DocumentTest::TearDown();
    }
    // getMatchParams sees a key written between two calls, which the test with the empty key
    // relies on.
    static void setPublicKey(const QString &key)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("servicePublicKey"), key);
    }
    // Takes the document active at the first call and keeps returning it, even after another one
    // is opened. The fixture owns the one reference, so a test must not release it.
    IKDocument *object()
    {
        if (!m_object)
            m_object = documentObject();
        return m_object;
    }
    // The words as the service reads them: the JSON of {"kv", "sk", "en"} decrypted.
    static QJsonObject decryptWords(const QVariantMap &params)
    {
        const QJsonObject sealed =
            QJsonDocument::fromJson(params.value(QStringLiteral("words")).toString().toUtf8()).object();
        EXPECT_EQ(sealed.value(QStringLiteral("kv")).toString(), QStringLiteral("20160113"));
        QByteArray key;
        QByteArray plain;
        // Two steps: the RSA private key opens "sk", which gives the AES key, and that key opens
        // "en" in CBC mode. If either fails the result is an empty object, so the caller's
        // comparisons fail on missing values.
        if (!KRsaEncrypt::rsaDecrypt(s_keys.privateKey, sealed.value(QStringLiteral("sk")).toString(), key) ||
            !KAesEncrypt::aesDecryptCBCMode(key, QByteArray(16, '\0'),
                                            sealed.value(QStringLiteral("en")).toString(), plain))
            return QJsonObject();
        return QJsonDocument::fromJson(plain).object();
    }

    static testsupport::RsaKeyPair s_keys;

private:
    IKDocument *m_object = nullptr;
};

testsupport::RsaKeyPair MatchParams::s_keys;

TEST_F(MatchParams, TheWordProcessorsWordsAreSentEncrypted)
{
    openDocument("zolq", "Plan.wps");
    // The number is the outline level: 1 makes the first paragraph a title item with the id
    // ZOLQ_OUTLINE_LEVEL_1, 0 is body text.
    document->setParagraphs({{QStringLiteral("Spring. Garden"), 1}, {QStringLiteral("Roses and tulips"), 0}});
    KxTextSelection selection;
    // Positions count through the whole text. "Spring. Garden" has 14 characters, at 0 to 13, and
    // its paragraph mark is at 14, so the second paragraph begins at 15 and 15 to 20 covers
    // "Roses".
    selection.start = 15;
    selection.end = 20;
    document->setTextSelection(selection);
    // This record is the source of the single docNames entry expected below.
    KxDocument::setRecentFileRecords({{QStringLiteral("zolq"), QStringLiteral("old.wps"),
                                       QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}});

    // The application is given in upper case here and in lower case for the other kinds of
    // document; both are accepted.
    const QVariantMap params = KFabroResourceUtils::getMatchParams(object(), QStringLiteral("ZOLQ"));
    EXPECT_FALSE(params.contains(QStringLiteral("colors"))) << "the word processor renders no page here";
    ASSERT_TRUE(params.contains(QStringLiteral("words")));
    const QJsonObject words = decryptWords(params);
    const QJsonArray features = words.value(QStringLiteral("text_features")).toArray();
    ASSERT_EQ(features.size(), 1);
    const QJsonObject feature = features.first().toObject();
    // The full stop and the space are dropped from the heading: "Spring. Garden" is sent as
    // "SpringGarden".
    EXPECT_EQ(feature.value(QStringLiteral("title")).toArray(),
              (QJsonArray{item("ZOLQ_OUTLINE_LEVEL_1", "SpringGarden")}));
    EXPECT_EQ(feature.value(QStringLiteral("docNames")).toArray().size(), 1);
    EXPECT_EQ(feature.value(QStringLiteral("content")).toArray().at(2).toObject(),
              item("ZOLQ_CURSOR_SELECT", "Roses"));
}

TEST_F(MatchParams, NothingWithoutAnAvailableDocumentOrAKnownApplication)
{
    openDocument("zolq");
    // Gives the document something to send, so an empty result comes from the condition under test
    // and not from a lack of text.
    document->setParagraphs({{QStringLiteral("Heading"), 1}});
    EXPECT_TRUE(KFabroResourceUtils::getMatchParams(nullptr, QStringLiteral("zolq")).isEmpty());
    EXPECT_TRUE(KFabroResourceUtils::getMatchParams(object(), QStringLiteral("wps")).isEmpty());
    control::setDocumentViewReady(document, false);
    EXPECT_TRUE(KFabroResourceUtils::getMatchParams(object(), QStringLiteral("zolq")).isEmpty());
    control::setDocumentViewReady(document, true);
    // The document is available again, so only the empty key can keep the words out.
    setPublicKey(QString());
    EXPECT_FALSE(KFabroResourceUtils::getMatchParams(object(), QStringLiteral("zolq"))
                     .contains(QStringLiteral("words")))
        << "words that cannot be encrypted are not sent";
}

// The slide, 10 by 7.5 inches, rendered at 200 by 200: its left half a red
// rectangle over a blue background filling the rest.
TEST_F(MatchParams, ThePresentationsColoursComeFromThePageAt200By200)
{
    openDocument("vyp", "Deck.dps");
    document->addSlide();
    auto background = KxShapePtr::create();
    background->geometry = QRectF(0, 0, 720, 540);
    background->fill = drawing::Fill(khost::codes::DrawingFillSolid);
    background->fill.setColor(drawing::Color::fromRgb(qRgb(0, 0, 255)));
    document->insertShape(0, background);
    auto red = KxShapePtr::create();
    // Half of the background's width of 720. Being inserted after the background, it is drawn over
    // it.
    red->geometry = QRectF(0, 0, 360, 540);
    red->fill = drawing::Fill(khost::codes::DrawingFillSolid);
    red->fill.setColor(drawing::Color::fromRgb(qRgb(255, 0, 0)));
    document->insertShape(0, red);
    auto box = KxShapePtr::create();
    box->type = khost::codes::ShapeTextBox;
    box->paragraphs = QStringList{QStringLiteral("Sales plan")};
    // Without any area the box covers no pixel, so it adds words but no third colour.
    box->geometry = QRectF(0, 0, 0, 0);
    document->insertShape(0, box);

    const QVariantMap params = KFabroResourceUtils::getMatchParams(object(), QStringLiteral("vyp"));
    const QJsonArray colors =
        QJsonDocument::fromJson(params.value(QStringLiteral("colors")).toString().toUtf8()).array();
    // Just the two fills are reported; a blended shade at their edge would add an entry.
    ASSERT_EQ(colors.size(), 2) << qPrintable(params.value(QStringLiteral("colors")).toString());
    QList<double> hues;
    double total = 0;
    for (const QJsonValue &color : colors) {
        // "h" is the hue in degrees and "p" the colour's share of the picture.
        hues.append(color.toObject().value(QStringLiteral("h")).toDouble());
        total += color.toObject().value(QStringLiteral("p")).toDouble();
    }
    // Sorted because the order of the entries is not what is tested: red has hue 0 and blue 240.
    std::sort(hues.begin(), hues.end());
    EXPECT_EQ(hues, (QList<double>{0, 240}));
    // The shares of the two colours make up the whole picture; the tolerance allows for rounding
    // in the sum.
    EXPECT_NEAR(total, 1.0, 1e-6);
    const QJsonObject feature =
        decryptWords(params).value(QStringLiteral("text_features")).toArray().first().toObject();
    EXPECT_EQ(feature.value(QStringLiteral("content")).toArray(),
              (QJsonArray{item("VYP_TEXT_BOX", "Salesplan")}));

    // Without the mixer the page gives no colours, and the parameter is left out rather than sent
    // empty.
    control::setPictureMixerAvailable(false);
    EXPECT_FALSE(KFabroResourceUtils::getMatchParams(object(), QStringLiteral("vyp"))
                     .contains(QStringLiteral("colors")));
    // Switched back because the setting is not part of the fixture and could reach later tests.
    control::setPictureMixerAvailable(true);
}

TEST_F(MatchParams, TheSpreadsheetsWordsWithCJKAndLatinCells)
{
    openDocument("qir", "Budget.et");
    // Two texts with the number 12 between them. Only the texts come back as items, and "Q1 total"
    // loses its space.
    control::setCells(document, 0, QStringLiteral("A1"),
                      {{QStringLiteral("\u9884\u7b97"), 12, QStringLiteral("Q1 total")}});
    const QVariantMap params = KFabroResourceUtils::getMatchParams(object(), QStringLiteral("qir"));
    const QJsonObject feature =
        decryptWords(params).value(QStringLiteral("text_features")).toArray().first().toObject();
    EXPECT_EQ(
        feature.value(QStringLiteral("content")).toArray(),
        (QJsonArray{item("QIR_TEXT_BOX", "\xe9\xa2\x84\xe7\xae\x97"), item("QIR_TEXT_BOX", "Q1total")}));
    // No worksheet is set up in this test, so "Sheet1" is the name the opened document brings
    // along.
    EXPECT_EQ(feature.value(QStringLiteral("title")).toArray(),
              (QJsonArray{item("QIR_SHEET_TITLE", "Sheet1")}));
}

TEST_F(MatchParams, DocumentAvailabilityByApplication)
{
    EXPECT_FALSE(KFabroResourceUtils::isDocumentAvailable(nullptr));
    openDocument("vyp");
    EXPECT_TRUE(KFabroResourceUtils::isDocumentAvailable(object()));
    // Not being ready changes nothing for a presentation; the same call makes the text document
    // below unavailable.
    control::setDocumentViewReady(document, false);
    EXPECT_TRUE(KFabroResourceUtils::isDocumentAvailable(object()))
        << "the ready state is the word processor's";
    control::setCurrentMainWindow(nullptr);
    EXPECT_FALSE(KFabroResourceUtils::isDocumentAvailable(object())) << "no view";
    control::setCurrentMainWindow(&window);

    // openDocument overwrites the fixture's pointer, so the presentation is kept here to be
    // activated again later.
    KxDocument *presentation = document;
    openDocument("zolq");
    // object() would still return the cached presentation, so the text document is fetched
    // directly, and this test has to release the reference itself.
    IKDocument *text = documentObject();
    EXPECT_TRUE(KFabroResourceUtils::isDocumentAvailable(text));
    control::setDocumentViewReady(document, false);
    EXPECT_FALSE(KFabroResourceUtils::isDocumentAvailable(text));
    // Made ready again, so that the next refusal can only come from the document not being active.
    control::setDocumentViewReady(document, true);
    control::activateDocument(presentation);
    EXPECT_FALSE(KFabroResourceUtils::isDocumentAvailable(text))
        << "a document that is not active has no view";
    text->Release();
    // Counted after the release above, so a reference leaked by isDocumentAvailable would show up
    // here as an extra live object.
    EXPECT_EQ(control::liveObjectModelObjects(), 1) << "only the fixture's document object";
}

} // namespace
