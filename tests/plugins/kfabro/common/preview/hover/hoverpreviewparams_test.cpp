/*
 * Pins what the hover preview parsers make of JSON arguments, and how the cache path functions,
 * the factory and the manager behave. The parser tests are tables: a row's JSON text becomes a
 * variant map, preset() fills a parameter object from it, and a preview newly created by the
 * factory completes that object, which runCases() compares with the row. A row states only what it
 * cares about, and the remaining outputs go unchecked. Two inputs lie outside the JSON: the page
 * mode, supplied through a stub handler, and the process-wide application name, which a test must
 * set before it runs its rows and which the fixture restores.
 */
#include <gtest/gtest.h>

#include <kfabroresourcepaths.h>
#include <khost/control.h>
#include <kxhoverpreviewhandler.h>
#include <kxhoverpreviewpaths.h>
#include <kxonlinehoverpreview.h>
#include <kxfabrocore.h>
#include <kxmoduleinfo.h>
#include <testsupport.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <typeinfo>
#include <memory>

namespace {

// Turns a row's literal into the map the parsers take. Text that does not parse marks the test as
// failed but still yields an empty map, so later failures of the same row may only be a
// consequence of the bad literal.
QVariantMap json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    // EXPECT rather than ASSERT, because the fatal macros return without a value and so do not
    // compile in a function that returns a map.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object().toVariantMap();
}

// The handler of a page in a page widget of the given mode.
class ModeHandler : public KxHoverPreviewHandler
{
public:
    explicit ModeHandler(int mode) : KxHoverPreviewHandler(nullptr, nullptr), m_mode(mode) {}
    int pageMode() const override { return m_mode; }

private:
    int m_mode;
};

// What the show step presets before the kind's parser runs.
HoverPreviewParam preset(const QVariantMap &args)
{
    // Presence of the key decides, not its content: {"title": ""} keeps an empty title, while {}
    // gives "Image Preview". The same goes for userResText. appType and bUserRes have no such
    // default and become an empty string and false when absent.
    HoverPreviewParam param;
    param.title = args.contains("title") ? args.value("title").toString() : QStringLiteral("Image Preview");
    param.appType = args.value("appType").toString();
    param.bUserRes = args.value("bUserRes").toBool();
    param.userResText = args.contains("userResText") ? args.value("userResText").toString()
                                                     : QStringLiteral("Personal Resource");
    return param;
}

// One table row, filled by position, so a new member belongs at the end; inserting one in the
// middle would shift the values of the existing rows. Trailing members that a row leaves out keep
// defaults that mean "not checked".
struct ParamCase
{
    const char *name;
    const char *args;
    bool ok;
    // Read only when ok is false. The empty default does not skip the check: it demands that the
    // parser failed without writing any error text.
    const char *error = "";
    // A default QSize is -1 by -1 and therefore invalid, which switches off the check of both
    // sizes.
    QSize dialog = QSize();
    // Compared only when dialog is given too; an image size alone would be silently ignored.
    QSize image = QSize();
    const char *url = nullptr;       // checked when given
    const char *id = nullptr;        // checked when given
    const char *localPath = nullptr; // the end of the path; "" empty; checked when given
    // Extra checks for a row that is expected to succeed. They run last, and not at all for a row
    // that expects failure.
    std::function<void(const HoverPreviewParam &)> more = nullptr;
};

class HoverPreviewParamsTest : public ::testing::Test
{
protected:
    // The application name is global to the process and some tests replace it, so it is saved here
    // and put back in TearDown() to keep the tests independent of their order.
    void SetUp() override { m_appName = QCoreApplication::applicationName(); }
    void TearDown() override { QCoreApplication::setApplicationName(m_appName); }

    // Runs every case through the parser of `kind`, with a handler of page
    // mode `pageMode` (none for -2).
    void runCases(int kind, const std::vector<ParamCase> &cases, int pageMode = 0)
    {
        // The ASSERT below leaves only this function: the remaining rows are skipped, but the
        // calling test goes on with its next statement. The EXPECT checks let the other rows run.
        for (const ParamCase &c : cases) {
            SCOPED_TRACE(c.name);
            // The factory is keyed by the decimal text of the kind, so kind 4 is looked up as "4".
            // A new preview per row keeps one row's state out of the next.
            std::unique_ptr<IFabroHoverPreviewFunc> preview(KxHoverPreviewFactory::create(QString::number(kind), nullptr));
            ASSERT_NE(preview, nullptr);
            ModeHandler handler(pageMode);
            // -2 stands for "no handler set" because -1 is itself a page mode that the tests hand
            // to the parsers.
            if (pageMode != -2)
                preview->setHandler(&handler);
            const QVariantMap args = json(c.args);
            HoverPreviewParam param = preset(args);
            // A marker that no parser is expected to write. It separates a parser that fails
            // silently from one that clears the text, and shows that success leaves the error
            // alone.
            QString error = QStringLiteral("untouched");
            const bool ok = preview->getHoverPreviewParam(args, param, error);
            EXPECT_EQ(ok, c.ok);
            if (!c.ok) {
                // After an expected failure nothing in param is looked at, so the rows promise
                // nothing about what a failed parse leaves there.
                EXPECT_EQ(error, *c.error ? QString::fromLatin1(c.error) : QStringLiteral("untouched"));
                continue;
            }
            EXPECT_EQ(error, QStringLiteral("untouched"));
            if (c.dialog.isValid()) {
                EXPECT_EQ(param.dialogSize, c.dialog);
                EXPECT_EQ(param.imageSize, c.image);
            }
            // A null pointer skips the check, whereas "" is a real expectation: the address must
            // then be empty, as the picture mask row demands.
            if (c.url) {
                EXPECT_EQ(param.url, QString::fromUtf8(c.url));
            }
            if (c.id) {
                EXPECT_EQ(param.id, QString::fromUtf8(c.id));
            }
            // The empty string needs the branch of its own below, since endsWith("") holds for
            // every non-null path and would prove nothing.
            if (c.localPath && *c.localPath) {
                // The resource shop's folders end in a separator of their own.
                EXPECT_TRUE(QDir::cleanPath(param.localPath).endsWith(QString::fromUtf8(c.localPath)))
                    << param.localPath.toStdString();
            } else if (c.localPath) {
                EXPECT_TRUE(param.localPath.isEmpty()) << param.localPath.toStdString();
            }
            if (c.more)
                c.more(param);
        }
    }

    // Static so that the captureless lambdas in the tables can call it without access to the
    // fixture object.
    static QString dataFile(const QString &relative)
    {
        return getModuleDataPath() + QDir::separator() + relative;
    }

    // GoogleTest builds a new fixture object for each test, so this is constructed before SetUp()
    // and destroyed after TearDown().
    testsupport::TemporaryRoot m_root;
    QString m_appName;
};

TEST_F(HoverPreviewParamsTest, Chart)
{
    // Chart type 5 is recognised both as the text "005" and as the number 5. It takes gif_big_url
    // and chart_name and does not fall back to url, as the last row shows. The cache file is the
    // id plus whatever follows the last dot of the address's last segment: big.gif gives 7.gif,
    // and abc, having no dot, gives 7.abc. Slashes are dropped from the id, so "../../x" becomes
    // "....x". When both id and url are missing, the error names the id.
    runCases(0, {
        {"chart type 5, written with zeros: the gif and its name",
         R"({"chartType": "005", "chart_name": "Bars", "gif_big_url": "https://s/c/big.gif", "url": "https://s/other.png", "category_names": "Cat", "id": "7"})",
         true, "", QSize(370, 259), QSize(354, 211), "https://s/c/big.gif", "7", "chart_hover/7.gif",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.title, "Bars");
             EXPECT_EQ(p.source, "Varnex Office");
             // Compares the whole path, because the suffix check in runCases() would also accept
             // the right ending below a wrong root.
             EXPECT_EQ(p.localPath, dataFile("chart_hover/7.gif"));
         }},
        {"another chart type: the category and the url",
         R"({"chartType": "x", "category_names": "Cat", "url": "https://s/p/a.png", "id": "7"})", true, "",
         QSize(370, 259), QSize(354, 211), "https://s/p/a.png", "7", "chart_hover/7.png",
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.title, "Cat"); }},
        {"a last segment without dot becomes the extension", R"({"url": "https://s/p/abc", "id": "7"})", true, "",
         QSize(), QSize(), nullptr, nullptr, "chart_hover/7.abc"},
        {"an id that climbs stays in the folder", R"({"url": "https://s/p/a.png", "id": "../../x"})", true, "",
         QSize(), QSize(), nullptr, nullptr, "chart_hover/....x.png"},
        {"no id comes first", R"({"chartType": 5})", false, "input json invalid. no id."},
        {"no url", R"({"id": "7"})", false, "input json invalid. no url."},
        {"type 5 without its gif", R"({"chartType": 5, "id": "7", "url": "https://s/a.png"})", false,
         "input json invalid. no url."},
    });
}

TEST_F(HoverPreviewParamsTest, SmartGraphAndWordArt)
{
    // The size suffix goes together with the extension and the one character before it:
    // pic_120x80.png becomes pic, and the cache file is id, underscore and that remainder, 3_pic.
    // With 120x80.png there is no character in front of the size, so nothing is cut. A missing
    // "from" gets a default source, but one that is present and empty is an error.
    const std::vector<ParamCase> graph{
        {"the size part and the character before it go",
         R"({"url": "https://s/g/pic_120x80.png", "id": "3", "from": "F"})", true, "", QSize(370, 270),
         QSize(354, 222), "https://s/g/pic", "3", "smartgrouph_hover/3_pic",
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.source, "F"); }},
        {"an address that starts with a size stays whole", R"({"url": "120x80.png", "id": "3"})", true, "",
         QSize(), QSize(), "120x80.png", "3", "smartgrouph_hover/3_120x80.png",
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.source, "Varnex Office"); }},
        {"no url", R"({"id": "3"})", false, "input json invalid, no url"},
        {"no id", R"({"url": "https://s/a.png"})", false, "input json invalid, no id"},
        {"an empty from", R"({"url": "https://s/a.png", "id": "3", "from": ""})", false,
         "input json invalid, no from"},
    };
    runCases(1, graph);
    // Kind 7 accepts two formats. With url, id, from, title and resType present, the file goes
    // below a folder named after resType and id; otherwise the smart graph's rules and error texts
    // apply. The second row shows that the character cut before the size need not be an
    // underscore: art-64x64.png becomes art.
    runCases(7, {
        {"the text format first", R"({"url": "https://s/w/a.png", "id": "3", "from": "F", "title": "T", "resType": "wordart"})",
         true, "", QSize(370, 246), QSize(354, 198), "https://s/w/a.png", "3",
         "fabroresourceshop/wordart/3/hover_a.png", [](const HoverPreviewParam &p) { EXPECT_EQ(p.title, "T"); }},
        {"else as the smart graph, in its own folder", R"({"url": "https://s/w/art-64x64.png", "id": "5"})",
         true, "", QSize(), QSize(), "https://s/w/art", "5", "wordart_hover/5_art"},
        {"errors as the smart graph", R"({"id": "5"})", false, "input json invalid, no url"},
    });
}

TEST_F(HoverPreviewParamsTest, Font)
{
    // Three input shapes share this kind: the text format, the new image, and a plain address with
    // an id. The latter two cache under download by the address's file name without its query, so
    // b.png?v=1 is stored as b.png and the id plays no part in the name. An empty object has an
    // error text of its own, distinct from the one for a missing url.
    runCases(2, {
        {"the text format", R"({"url": "https://s/f/a.png", "id": "9", "from": "F", "title": "T", "resType": "font"})",
         true, "", QSize(370, 213), QSize(354, 165), "https://s/f/a.png", "9", "fabroresourceshop/font/9/hover_a.png",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.title, "T");
             EXPECT_EQ(p.source, "F");
         }},
        {"the new image without a layout version: V1",
         R"({"bNewHoverImage": true, "url": "s.example/f/b.png?v=1", "id": "9"})", true, "", QSize(370, 268),
         QSize(354, 220), "http://s.example/f/b.png?v=1", "9", "download/b.png",
         [](const HoverPreviewParam &p) {
             // The parser leaves the version empty instead of filling in "V1", so whoever reads it
             // has to treat empty as the first layout.
             EXPECT_TRUE(p.layoutVersion.isEmpty());
             EXPECT_EQ(p.source, "Varnex Office");
             EXPECT_EQ(p.localPath, getModuleDataPath() + "/download/b.png");
         }},
        {"a layout version", R"({"bNewHoverImage": true, "previewDlgVersion": "V2", "url": "https://s/b.png", "id": "9"})",
         true, "", QSize(), QSize(), "https://s/b.png", nullptr, nullptr,
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.layoutVersion, "V2"); }},
        {"a scheme in capitals is prefixed too", R"({"url": "HTTPS://S/F/c.png", "id": "9"})", true, "", QSize(),
         QSize(), "http://HTTPS://S/F/c.png", nullptr, "download/c.png"},
        {"nothing at all", R"({})", false, "input json invalid"},
        {"no url", R"({"id": "9"})", false, "input json invalid. no url."},
        {"no id", R"({"url": "https://s/a.png"})", false, "input json invalid. no pictureId."},
    });
}

TEST_F(HoverPreviewParamsTest, IconByPageMode)
{
    // Address and id stand both at the top level and inside resInfo with equal values, so these
    // rows do not tell which of the two the parser reads.
    const char *args =
        R"({"hoverUrl": "https://s/i/h.png", "resId": "r1", "drawSlash": true, "resInfo": {"hoverUrl": "https://s/i/h.png", "groupId": "g", "name": "n", "id": "r1"}})";
    // The placement follows no formula in the page mode, hence a full table: modes 1, 3 and 4 give
    // 2, modes 2 and 5 give 0, and mode 0 alone gives 1.
    const struct
    {
        int pageMode;
        int placement;
    } modes[] = {{0, 1}, {1, 2}, {2, 0}, {3, 2}, {4, 2}, {5, 0}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.pageMode);
        // The lambda may capture m by reference because runCases() calls it before returning,
        // within the same loop pass.
        runCases(3, {{"icon", args, true, "", QSize(216, 248), QSize(200, 200), "https://s/i/h.png", "r1", ".png",
                      [&](const HoverPreviewParam &p) {
                          EXPECT_EQ(p.placementMode, m.placement);
                          EXPECT_EQ(p.fitSize, QSize(130, 130));
                          EXPECT_EQ(p.canvasSize, QSize(150, 150));
                          EXPECT_TRUE(p.drawSlash);
                          EXPECT_FALSE(p.showPreviewBackground);
                          EXPECT_TRUE(p.source.isEmpty());
                          // A default QString is null as well as empty. Being empty but not null
                          // shows that the parser assigned an empty source rather than leaving the
                          // field alone.
                          EXPECT_FALSE(p.source.isNull());
                          EXPECT_TRUE(p.localPath.contains("hover")) << p.localPath.toStdString();
                      }}},
                 m.pageMode);
    }
    // Mode -1 and a missing handler are both refused without an error text, although the arguments
    // are the ones that succeed above.
    runCases(3, {{"page mode -1", args, false}}, -1);
    runCases(3, {{"no handler", args, false}}, -2);
}

TEST_F(HoverPreviewParamsTest, Picture)
{
    // An id of "0" is a placeholder: the third id is appended to it, so "0" and "55" give "055",
    // and without a third id it stays "0". The label replaces the preset title only when bUserRes
    // is true.
    runCases(4, {
        {"id 0 takes the third id", R"({"url": "https://s/p/a.jpg?x=1", "id": "0", "third_id": "55", "from": "F"})",
         true, "", QSize(370, 284), QSize(354, 236), "https://s/p/a.jpg?x=1", "055", nullptr,
         [](const HoverPreviewParam &p) {
             // Passing the composed id "055" shows that the path is built after the id has been
             // replaced; the raw "0" would name another picture's file.
             EXPECT_EQ(p.localPath, getPictureHoverPreviewPath("https://s/p/a.jpg?x=1", "055", 0, QString()));
             // The expected value above comes from the shared path function itself, so the folder
             // is also checked against a literal.
             EXPECT_TRUE(p.localPath.contains("picture_hover"));
             EXPECT_TRUE(p.showPreviewBackground);
             EXPECT_EQ(p.source, "F");
         }},
        {"id 0 without third id", R"({"url": "https://s/p/a.jpg", "id": "0"})", true, "", QSize(), QSize(), nullptr,
         "0"},
        {"a user's own picture takes its label", R"({"url": "https://s/p/a.jpg", "id": "1", "bUserRes": true, "label": "Mine"})",
         true, "", QSize(), QSize(), nullptr, nullptr, nullptr,
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.title, "Mine"); }},
        {"another's label is not the title", R"({"url": "https://s/p/a.jpg", "id": "1", "label": "Theirs"})", true, "",
         QSize(), QSize(), nullptr, nullptr, nullptr,
         [](const HoverPreviewParam &p) { EXPECT_EQ(p.title, "Image Preview"); }},
        {"no url", R"({"id": "1"})", false, "input json invalid. no url."},
        {"no id", R"({"url": "https://s/p/a.jpg"})", false, "input json invalid. no pictureId."},
    });
}

TEST_F(HoverPreviewParamsTest, TextBox)
{
    // The orientation is matched against the exact text "horizonal". Correcting the spelling in
    // the parser would turn the 370 by 228 dialog into the narrow 216 by 345 one for such input.
    // The older format, without from, title and resType, names its file after the address without
    // the query, box.png?v=2 giving box.png, yet still requires an id and fails without an error
    // text when there is none.
    runCases(6, {
        {"only the service's spelling is wide",
         R"({"orientation": "horizonal", "url": "https://s/t/a.png", "id": "4", "from": "F", "title": "T", "resType": "textbox"})",
         true, "", QSize(370, 228), QSize(354, 180), nullptr, nullptr, "fabroresourceshop/textbox/4/hover_a.png",
         [](const HoverPreviewParam &p) { EXPECT_TRUE(p.horizontal); }},
        {"the English word is narrow",
         R"({"orientation": "horizontal", "url": "https://s/t/a.png", "id": "4", "from": "F", "title": "T", "resType": "textbox"})",
         true, "", QSize(216, 345), QSize(200, 297), nullptr, nullptr, nullptr,
         [](const HoverPreviewParam &p) { EXPECT_FALSE(p.horizontal); }},
        {"the older format", R"({"orientation": "vertical", "url": "https://s/t/box.png?v=2", "id": "4"})", true, "",
         QSize(216, 345), QSize(200, 297), "https://s/t/box.png?v=2", "4", "textbox_hover/box.png",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.taskPaneCommandId, "TpOnlineTextbox");
             EXPECT_EQ(p.placementMode, 0);
             EXPECT_TRUE(p.showPreviewBackground);
             EXPECT_EQ(p.source, "Varnex Office");
             // Not in the arguments: this is the value set by preset(), which the parser must
             // leave in place.
             EXPECT_EQ(p.userResText, "Personal Resource");
         }},
        {"the older format without id", R"({"url": "https://s/t/box.png"})", false},
    });
}

TEST_F(HoverPreviewParamsTest, TemplateByApplicationAndPageMode)
{
    const char *args = R"({"url": "https://s/t/cover.jpg", "id": "11", "from": "F"})";
    // Must come before the rows run, since their arguments carry no appType and the parser is
    // expected to take it from the application name.
    QCoreApplication::setApplicationName("qir");
    runCases(8, {{"the spreadsheet, app type from the application", args, true, "", QSize(370, 298), QSize(354, 250),
                  "https://s/t/cover.jpg", "11", "template_hover/11.jpg",
                  [](const HoverPreviewParam &p) {
                      EXPECT_EQ(p.appType, "qir");
                      EXPECT_EQ(p.placementMode, 0);
                  }}});
    runCases(8, {{"page mode 2", args, true, "", QSize(), QSize(), nullptr, nullptr, nullptr,
                  [](const HoverPreviewParam &p) { EXPECT_EQ(p.placementMode, 0); }}},
             2);
    // Mode 5 gives placement 3 here, while the icon kind maps the same mode to 0; the two mappings
    // must not be merged.
    runCases(8, {{"page mode 5", args, true, "", QSize(), QSize(), nullptr, nullptr, nullptr,
                  [](const HoverPreviewParam &p) { EXPECT_EQ(p.placementMode, 3); }}},
             5);
    // The application is still "qir" here, so these rows also show that an appType in the
    // arguments wins over the application name. The slide's dialog is 50 taller than its image,
    // 250 against 200, while the other sizes in this test differ by 48, so the heights cannot be
    // derived from one margin. The last row has neither url nor id and still succeeds.
    runCases(8, {{"a slide", R"({"appType": "vyp", "resType": "slide", "url": "u", "id": "1"})", true, "", QSize(370, 250),
                  QSize(354, 200)},
                 {"a presentation template", R"({"appType": "vyp", "url": "u", "id": "1"})", true, "", QSize(370, 452),
                  QSize(354, 404)},
                 {"another application", R"({"appType": "zolq", "url": "u", "id": "1"})", true, "", QSize(244, 368),
                  QSize(228, 320)},
                 {"empty texts are accepted", R"({"appType": "zolq"})", true}});
    runCases(8, {{"page mode -1", args, false}}, -1);
}

TEST_F(HoverPreviewParamsTest, KindsOfThePresentationOnly)
{
    const char *args = R"({"url": "https://s/c/a.png", "id": "2", "from": "Mine"})";
    QCoreApplication::setApplicationName("zolq");
    // The arguments are complete, and the first row of each table below accepts the same ones once
    // the application is "vyp". Only the application name causes the refusal, and no error text is
    // written.
    runCases(9, {{"smart template in the word processor", args, false}});
    runCases(17, {{"custom font in the word processor", args, false}});
    QCoreApplication::setApplicationName("vyp");
    runCases(9, {
        {"smart template", args, true, "", QSize(370, 452), QSize(354, 404), "https://s/c/a.png", "2"},
        {"no id", R"({"from": "F"})", false, "input json invalid, no id"},
        {"an empty from", R"({"id": "2", "from": ""})", false, "input json invalid, no from"},
    });
    // Unlike the smart template, this kind requires "from", because the text is shown as the user
    // resource label rather than as a source. The address is optional: the row with its own page
    // has none and succeeds.
    runCases(17, {
        {"custom font", args, true, "", QSize(370, 248), QSize(354, 200), "https://s/c/a.png", "2", nullptr,
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.placementMode, 1);
             // The arguments do not contain bUserRes, so preset() left it false and the parser
             // itself has to set it.
             EXPECT_TRUE(p.bUserRes);
             EXPECT_EQ(p.userResText, "Mine");
             // The default page is a local file whose folder depends on the installation, so only
             // the scheme and the end are fixed. A previewUrl in the arguments replaces it
             // entirely.
             EXPECT_TRUE(p.previewPageUrl.startsWith("file://")) << p.previewPageUrl.toStdString();
             EXPECT_TRUE(p.previewPageUrl.endsWith("/res/preview/index.html#/task-custom-font-preview"))
                 << p.previewPageUrl.toStdString();
         }},
        {"its own page", R"({"id": "2", "from": "F", "previewUrl": "https://s/page"})", true, "", QSize(), QSize(),
         nullptr, nullptr, nullptr, [](const HoverPreviewParam &p) { EXPECT_EQ(p.previewPageUrl, "https://s/page"); }},
        {"from has no default", R"({"id": "2"})", false, "input json invalid, no from"},
        {"no id", R"({"from": "F"})", false, "input json invalid, no id"},
    });
}

TEST_F(HoverPreviewParamsTest, PictureFrameAndMask)
{
    // The file keeps its own name inside a folder made of the id and "_preview", here
    // 5_preview/a.png, so equal file names of different frames do not collide.
    runCases(10, {
        {"frame", R"({"url": "https://s/f/a.png", "id": "5"})", true, "", QSize(370, 284), QSize(354, 236),
         "https://s/f/a.png", "5", "fabroresourceshop/pictureframe/5_preview/a.png",
         [](const HoverPreviewParam &p) { EXPECT_TRUE(p.showPreviewBackground); }},
        {"no url", R"({"id": "5"})", false, "input json invalid. no url."},
        {"no id", R"({"url": "https://s/f/a.png"})", false, "input json invalid. no pictureId."},
    });
    // Four keys are required, id, maskUrl, name and from, and the last four rows drop one at a
    // time to tie each to its error text. The picture address is not among them. The two "" values
    // in the first row demand an empty url and an empty local path, even though picUrl is given.
    runCases(11, {
        {"the selected picture needs no address",
         R"({"id": "6", "picUrl": "https://s/p.png", "maskUrl": "https://s/m.png", "name": "Heart", "from": "F", "useSelectImg": true})",
         true, "", QSize(370, 284), QSize(354, 236), "", "6", "",
         [](const HoverPreviewParam &p) {
             EXPECT_TRUE(p.useSelectImg);
             EXPECT_EQ(p.maskUrl, "https://s/m.png");
             EXPECT_EQ(p.title, "Heart");
         }},
        {"no picture address is no error", R"({"id": "6", "maskUrl": "m", "name": "n", "from": "F"})", true},
        {"no id", R"({"maskUrl": "m", "name": "n", "from": "F"})", false, "input json invalid, no id"},
        {"no mask", R"({"id": "6", "name": "n", "from": "F"})", false, "input json invalid, no maskUrl"},
        {"no name", R"({"id": "6", "maskUrl": "m", "from": "F"})", false, "input json invalid, no name"},
        {"no from", R"({"id": "6", "maskUrl": "m", "name": "n"})", false, "input json invalid, no from"},
    });
}

TEST_F(HoverPreviewParamsTest, Table)
{
    // bUserRes switches the whole layout: size, orientation and placement change together. The
    // cache file takes the id and the address's extension with its query, so b.png?x=1 becomes
    // 77.png?x=1. A missing address fails without an error text.
    runCases(12, {
        {"a user's own table is wide, beside the task pane",
         R"({"bUserRes": true, "url": "https://s/t/b.png?x=1", "id": "77"})", true, "", QSize(370, 228),
         QSize(354, 180), nullptr, nullptr, "zolqassist/onlinetemplates/online/preview/77.png?x=1",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.placementMode, 0);
             EXPECT_TRUE(p.horizontal);
             EXPECT_EQ(p.title, "Image Preview");
         }},
        {"the service's table is tall", R"({"url": "https://s/t/b.png", "id": "77", "titleText": "Grid"})", true, "",
         QSize(244, 368), QSize(228, 320), nullptr, nullptr, "77.png",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.placementMode, 1);
             EXPECT_FALSE(p.horizontal);
             EXPECT_EQ(p.title, "Grid");
         }},
        {"without an address", R"({"id": "77"})", false},
    });
}

TEST_F(HoverPreviewParamsTest, ReportsResumesAndDesigns)
{
    // These three kinds share their sizes, error texts and the template_hover folder, so files of
    // different kinds with the same id and extension get the same cache path.
    for (int kind : {13, 16, 18}) {
        SCOPED_TRACE(kind);
        runCases(kind, {
            {"ok", R"({"url": "https://s/r/a.png", "id": "8"})", true, "", QSize(244, 368), QSize(228, 320),
             "https://s/r/a.png", "8", "template_hover/8.png",
             [kind](const HoverPreviewParam &p) {
                 EXPECT_EQ(p.source, "Varnex Office");
                 // The title of kind 13 is deliberately left open here, so a change to it would
                 // not be noticed by this test.
                 if (kind != 13) {
                     EXPECT_EQ(p.title, "Image Preview");
                 }
             }},
            {"no id", R"({"url": "https://s/r/a.png"})", false, "input json invalid, no id"},
            {"empty from", R"({"id": "8", "from": ""})", false, "input json invalid, no from"},
        });
    }
}

TEST_F(HoverPreviewParamsTest, BulletsDiagramsAndTextToDiagram)
{
    // These kinds know only the format with all five keys and have no older one to fall back on,
    // unlike text box and word art. A JSON null stays in the map as a key, so testing for the key
    // alone would wrongly accept the last row.
    for (int kind : {19, 21}) {
        SCOPED_TRACE(kind);
        runCases(kind, {
            {"ok", R"({"url": "https://s/b/a.png", "id": "1", "from": "F", "title": "T", "resType": "bullet"})", true,
             "", QSize(216, 248), QSize(200, 200), "https://s/b/a.png", "1", "fabroresourceshop/bullet/1/hover_a.png"},
            {"a key missing", R"({"url": "https://s/b/a.png", "id": "1", "from": "F", "title": "T"})", false},
            {"a key null", R"({"url": "https://s/b/a.png", "id": "1", "from": null, "title": "T", "resType": "bullet"})",
             false},
        });
    }
    // Follows the picture's id rule, "0" and "9" giving "09", and its error text, but has a size
    // and a cache folder of its own.
    runCases(20, {
        {"as the picture", R"({"url": "https://s/d/a.png", "id": "0", "third_id": "9"})", true, "", QSize(370, 270),
         QSize(354, 222), nullptr, "09", "textToFabroSmartArt/preview/09.png",
         [](const HoverPreviewParam &p) {
             EXPECT_EQ(p.placementMode, 1);
             EXPECT_TRUE(p.showPreviewBackground);
         }},
        {"no url", R"({"id": "1"})", false, "input json invalid. no url."},
    });
}

TEST_F(HoverPreviewParamsTest, CachePathsKeepTheQueryWhereTheirRulesSay)
{
    const QString url = QStringLiteral("https://s/x/b.png?x=1");
    // This call also creates the preview folder that is looked for further down, so it has to stay
    // ahead of that check.
    EXPECT_TRUE(getOnlineTemplatePreviewPath(url, "77").endsWith("77.png?x=1"));
    EXPECT_TRUE(getHoverDownloadPath(url).endsWith("/download/b.png"));
    // An address without a dot lends its whole last segment as the extension, as with charts: c
    // gives 5.c.
    EXPECT_TRUE(getTextToSmartArtPreviewPath("https://s/x/c", "5").endsWith("preview/5.c"));
    // The folder literals use the platform's separator, and only the preview
    // folder of the template path is made.
    const QString folder = getModuleDataPath() + "/zolqassist/onlinetemplates/online/preview";
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // getHoverDownloadPath() was called above, so this shows that it only composes a path and
    // leaves making the folder to its caller.
    EXPECT_FALSE(QFileInfo(getModuleDataPath() + "/download").exists());
    // An empty result means that no cache file can be named: there is no address, the address ends
    // in a slash and has no last segment, or the name is "..", which would lead out of the folder.
    EXPECT_TRUE(getOnlineTemplatePreviewPath(QString(), "77").isEmpty());
    EXPECT_TRUE(getHoverDownloadPath("https://s/x/").isEmpty());
    EXPECT_TRUE(hoverCacheFile("chart_hover", "..").isEmpty());
}

// ---- the factory and the manager ----

TEST(HoverPreviewFactory, NineteenKindsWithTheirClasses)
{
    const QStringList keys = KxHoverPreviewFactory::keys();
    // Kinds 0 to 21 without 5, 14 and 15 make 19. The table below has 22 rows because three names
    // share the icon class and two share the template class.
    EXPECT_EQ(keys.size(), 19);
    const struct
    {
        const char *resType;
        const char *className;
    } kinds[] = {
        {"charts", "KxChartHoverPreview"},
        {"smartgraph", "KxSmartGraphHoverPreview"},
        {"font", "KxFontHoverPreview"},
        {"icons", "KxIconHoverPreview"},
        {"singleshape", "KxIconHoverPreview"},
        {"groupshape", "KxIconHoverPreview"},
        {"pictures", "KxPictureHoverPreview"},
        {"textbox", "KxTextBoxHoverPreview"},
        {"wordart", "KxWordArtHoverPreview"},
        {"template", "KxTemplateHoverPreview"},
        {"slide", "KxTemplateHoverPreview"},
        {"smarttemplate", "KxSmartTemplateHoverPreview"},
        {"pictureframe", "KxPictureFrameHoverPreview"},
        {"picturemask", "KxPictureMaskHoverPreview"},
        {"table", "KxFabroTableHoverPreview"},
        {"datareport", "KxDataReportHoverPreview"},
        {"resume", "KxResumeHoverPreview"},
        {"customfont", "KxCustomFontHoverPreview"},
        {"rivovediz", "KxRivovedizHoverPreview"},
        {"bullet", "KxOnlineBulletHoverPreview"},
        {"textToSmartArt", "KxToSmartArtHoverPreview"},
        {"processon", "KxOnlineProcessOnHoverPreview"},
    };
    for (const auto &k : kinds) {
        // Goes from the resource name through its number to the factory key, so a renumbering of
        // the resource types that the factory does not follow shows up here.
        const QString key = QString::number(fabro::resourceTypeFromName(QString::fromLatin1(k.resType)));
        EXPECT_TRUE(keys.contains(key)) << k.resType;
        std::unique_ptr<IFabroHoverPreviewFunc> preview(KxHoverPreviewFactory::create(key, nullptr));
        // The interface pointer is cast across to QObject; a preview class that does not derive
        // from both would yield null. The class name is then searched for within the typeid name,
        // whose exact form differs between compilers.
        auto *object = dynamic_cast<QObject *>(preview.get());
        ASSERT_NE(object, nullptr) << k.resType;
        // Only the base and the table's preview carry a meta-object of their own.
        EXPECT_NE(std::string(typeid(*object).name()).find(k.className), std::string::npos) << k.resType;
    }
    // Keys are compared as text: "04" finds nothing although "4" is a valid key. 5, 14 and 15 are
    // gaps in the numbering, and 22 lies just past the last kind.
    for (const char *none : {"5", "14", "15", "-1", "04", "22"})
        EXPECT_EQ(KxHoverPreviewFactory::create(QString::fromLatin1(none), nullptr), nullptr) << none;
}

TEST(HoverPreviewMgr, OnePreviewPerKindAndNoEntryForKindsWithoutClass)
{
    // The manager outlives this test, so the list of keys may already hold entries; that is why it
    // is compared with a snapshot rather than a fixed list.
    KxHoverPreviewMgr *manager = KxHoverPreviewMgr::instance();
    IFabroHoverPreviewFunc *picture = manager->getPreview(4);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(manager->getPreview(4), picture);
    // As a child of the manager the preview is deleted along with it, so callers must not delete
    // what getPreview() returns, in contrast to objects from the factory, which the tests above
    // own through unique_ptr.
    EXPECT_EQ(dynamic_cast<QObject *>(picture)->parent(), manager);
    const QList<QString> before = manager->previewKeys();
    for (int kind : {5, 14, 15, -1})
        EXPECT_EQ(manager->getPreview(kind), nullptr) << kind;
    // A lookup that inserts on a miss, as operator[] of a Qt map does, would leave null entries
    // behind for these kinds; the unchanged key list rules that out.
    EXPECT_EQ(manager->previewKeys(), before);
}

} // namespace
