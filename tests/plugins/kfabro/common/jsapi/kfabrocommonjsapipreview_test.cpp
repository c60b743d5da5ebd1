/*
 * Tests hover previews as a web page drives them: a request goes through a recording transport and
 * a runner to a script object, and the reply or push it causes is read back from the transport.
 * The fixture first builds a state in which a preview may be shown, with an open document, a
 * current window and the pointer over the page. Tests then break or vary that state and check
 * popups, replies and pushes. The later tests cover the status query, a switch stored on disk and
 * a flag read from shared memory.
 */
#include "testsupport.h"

#include "kfabrocommonjsapi.h"

#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kfabrocommonhelper.h>
#include <kfabrosharedmemory.h>
#include <khost/control.h>
#include <khost/recordingjstransport.h>
#include <krt/krt.h>
#include <kxapplication.h>
#include <kxwebviewjsapirunner.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QSharedMemory>

#include <cstring>
#include <memory>

namespace {

// A script object whose own preview path has parameters: the page's "id",
// "kind" ("first" or "second") and "layout".
class PreviewJsApi : public KFabroCommonJsApi
{
public:
    using KFabroCommonJsApi::KFabroCommonJsApi;
    bool getHoverPreviewParam(QVariantMap args, KFabroCommonPreviewDlg::HoverPreviewParam &param) override
    {
        // Without an id the request is refused, which is how {"x": 1} ends in "param is wrong"
        // below.
        if (!args.contains("id"))
            return false;
        param.id = args.value("id").toString();
        // Anything but "second" counts as horizontal, including a missing kind, so {"id": "7"}
        // alone is enough to get the first popup.
        param.horizontal = args.value("kind").toString() != "second";
        // A missing layout becomes 1, which gives a popup parented to the main window; the tests
        // pass 2 to get one without a parent.
        param.placementMode = args.value("layout", 1).toInt();
        param.dialogSize = QSize(370, 284);
        param.imageSize = QSize(354, 236);
        param.title = "Preview " + param.id;
        param.showPreviewBackground = true;
        return true;
    }
};

// Holds the window, page, transport, runner and script object for one test. SetUp wires them
// together before any call is made, and TearDown takes them down in reverse, script object first.
class JsApiPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<KCoreApplication>();
        window = std::make_unique<KxMainWindow>();
        window->setGeometry(0, 0, 800, 600);
        // Owned by the window through Qt parenting, so this raw pointer is valid only until the
        // window is reset.
        page = new QWidget(window.get());
        page->setGeometry(100, 100, 300, 400);
        window->show();
        khost::control::setCurrentMainWindow(window.get());
        khost::control::openDocument(QStringLiteral("doc.docx"));
        runner.setTransport(&transport);
        api = std::make_unique<PreviewJsApi>(&runner, page);
        runner.setJsObject(api.get());
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->isVisible(); }));
        // The page is 300 by 400, so this is its centre; a show is refused when the pointer lies
        // outside.
        QCursor::setPos(page->mapToGlobal(QPoint(150, 200)));
    }
    void TearDown() override
    {
        // Each popup a test showed, as a picture beside the test.
        const QString grabs = QCoreApplication::applicationDirPath() + "/grabs";
        QDir().mkpath(grabs);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        int n = 0;
        // The script object may already be gone, as a test can reset it itself. The number counts
        // popups that exist, so a lone second popup is saved as popup1.
        for (KFabroCommonPreviewDlg *popup : {api ? api->firstPreviewPopup() : nullptr, api ? api->secondPreviewPopup() : nullptr}) {
            if (popup)
                popup->grab().save(QStringLiteral("%1/%2_%3_popup%4.png").arg(grabs, info->test_suite_name(), info->name()).arg(++n), "PNG");
        }
        // Goes before the window, because it was given the page, which dies with the window.
        api.reset();
        window.reset();
        khost::control::setCurrentMainWindow(nullptr);
        app.reset();
    }

    // Sends one request as the page would and waits for its reply. A timeout is recorded as a
    // failure but does not stop the test, and a reply that is no JSON object comes back as an
    // empty one.
    QJsonObject call(const QString &method, const QVariantMap &params = QVariantMap())
    {
        const QString id = transport.call(&runner, method, params, QString());
        EXPECT_TRUE(testsupport::waitUntil([&] { return transport.replyCount(id) > 0; })) << method.toStdString();
        return transport.replyTo(id).object();
    }

public:
    // Public because the lambdas in the refusal cases reach the page through a reference to this
    // base class, which protected access would not allow from a derived test.
    testsupport::TemporaryRoot root;
    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<KxMainWindow> window;
    QWidget *page = nullptr;
    khost::control::RecordingJsTransport transport;
    KxWebViewJsApiRunner runner;
    std::unique_ptr<PreviewJsApi> api;
};

TEST_F(JsApiPreviewTest, ShowRefusesInTheOrderOfItsChecks)
{
    const struct
    {
        const char *name;
        std::function<void(JsApiPreviewTest &)> arrange;
        QVariantMap args;
        const char *error;
    } cases[] = {
        {"no arguments", [](JsApiPreviewTest &) {}, QVariantMap(), "input json invalid"},
        {"arguments the object cannot use", [](JsApiPreviewTest &) {}, QVariantMap{{"x", 1}}, "param is wrong"},
        {"the pointer outside the page",
         [](JsApiPreviewTest &t) { QCursor::setPos(t.page->mapToGlobal(QPoint(301, 10))); }, QVariantMap{{"id", "1"}},
         "no right pos"},
        {"another window is current",
         [](JsApiPreviewTest &) { khost::control::setCurrentMainWindow(nullptr); }, QVariantMap{{"id", "1"}},
         "no current active"},
        {"no document open", [](JsApiPreviewTest &) { khost::control::closeDocument(KCoreApplication::instance()->activeDocument()); },
         QVariantMap{{"id", "1"}}, "no active"},
    };
    // The state is not reset between cases, so each change stays in force for the next. The
    // pointer is still outside when the window is unset, yet the error is "no current active";
    // with the document closed as well it is "no active". That proves the document is checked
    // before the window, and the window before the pointer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const QJsonObject reply = call("showHoverPreview", c.args);
        EXPECT_EQ(reply.value("callstatus"), QJsonValue("error"));
        EXPECT_EQ(reply.value("errormsg"), QJsonValue(c.error));
        EXPECT_EQ(api->firstPreviewPopup(), nullptr);
    }
    // The plain script object has no parameters of its own.
    khost::control::openDocument(QStringLiteral("again.docx"));
    // Undoes what the cases changed, so that only the parameters are left as a reason to refuse.
    khost::control::setCurrentMainWindow(window.get());
    QCursor::setPos(page->mapToGlobal(QPoint(150, 200)));
    KFabroCommonJsApi plain(&runner, page);
    KxWebViewJSContext context(QStringLiteral(R"({"callId": "1", "method": "showHoverPreview", "params": {"id": "1"}})"));
    plain.showHoverPreview(context);
    EXPECT_EQ(context.reply().value("errormsg"), QJsonValue("param is wrong"));
}

TEST_F(JsApiPreviewTest, ShowsThePopupOfItsKindAndTheHostsHideTellsThePage)
{
    QJsonObject reply = call("showHoverPreview", {{"id", "7"}});
    EXPECT_EQ(reply.value("callstatus"), QJsonValue("ok"));
    EXPECT_EQ(reply.value("errormsg"), QJsonValue(""));
    KFabroCommonPreviewDlg *first = api->firstPreviewPopup();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), window.get());
    EXPECT_EQ(first->getImgId(), "7");
    EXPECT_EQ(first->titleLabel()->text(), "Preview 7");
    const QString grabs = QCoreApplication::applicationDirPath() + "/grabs";
    QDir().mkpath(grabs);
    EXPECT_TRUE(first->grab().save(grabs + "/JsApiPreviewTest_ShowsThePopupOfItsKind.png", "PNG"));

    reply = call("showHoverPreview", {{"id", "8"}, {"kind", "second"}});
    KFabroCommonPreviewDlg *second = api->secondPreviewPopup();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The first popup is reused: its title is the one it was made with.
    call("showHoverPreview", {{"id", "9"}});
    EXPECT_EQ(api->firstPreviewPopup(), first);

    // Drops what was recorded so far, so the pushes counted below come from the hide alone.
    transport.clear();
    api->hideHoverPreviews();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    const auto pushes = transport.pushes();
    ASSERT_EQ(pushes.size(), 2);
    EXPECT_EQ(pushes.at(0).name, "hiddenPreview");
    // The first popup reports 9, its latest request, not 7. It also comes before 8, which was
    // asked for earlier: the order is by popup, not by request.
    EXPECT_EQ(pushes.at(0).text, api->formatResult(QVariant(QVariantMap{{"id", "9"}})));
    EXPECT_EQ(pushes.at(1).text, api->formatResult(QVariant(QVariantMap{{"id", "8"}})));
    // Told once: the request was answered.
    api->hideHoverPreviews();
    EXPECT_EQ(transport.pushes().size(), 2);
}

// A hide asked for by the page gets an empty reply and uses up the request, so a later hide by the
// host has nothing left to push.
TEST_F(JsApiPreviewTest, ThePagesHideHidesWithoutTelling)
{
    call("showHoverPreview", {{"id", "7"}});
    ASSERT_TRUE(api->firstPreviewPopup()->isVisible());
    transport.clear();
    const QJsonObject reply = call("hideHoverPreview");
    EXPECT_TRUE(reply.isEmpty());
    EXPECT_FALSE(api->firstPreviewPopup()->isVisible());
    api->hideHoverPreviews();
    EXPECT_TRUE(transport.pushes().isEmpty());
}

// No window would delete a popup without a parent, so the script object has to. The QPointer turns
// null once the popup is destroyed.
TEST_F(JsApiPreviewTest, APopupWithoutParentGoesWithTheScriptObject)
{
    call("showHoverPreview", {{"id", "7"}, {"layout", 2}});
    QPointer<KFabroCommonPreviewDlg> popup = api->firstPreviewPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->parent(), nullptr);
    api.reset();
    EXPECT_TRUE(popup.isNull());
}

TEST_F(JsApiPreviewTest, StatusAndThePreviewIdSwitch)
{
    // The status is the text "true" or "false", unlike the preview id switch below, which answers
    // with a real boolean.
    EXPECT_EQ(call("getHoverPreviewStatus").value("result"), QJsonValue("true"));
    khost::control::setCurrentMainWindow(nullptr);
    EXPECT_EQ(call("getHoverPreviewStatus").value("result"), QJsonValue("false"));

    EXPECT_EQ(call("getPreviewIdVisible").value("result").toObject().value("visible"), QJsonValue(false));
    EXPECT_EQ(call("setPreviewIdVisible", {{"visible", true}}).value("result").toObject().value("status"),
              QJsonValue("ok"));
    EXPECT_EQ(call("getPreviewIdVisible").value("result").toObject().value("visible"), QJsonValue(true));
    const QString ini = krt::dirs::officeData() + "/fabro/common.ini";
    ASSERT_TRUE(QFile::exists(ini));
    EXPECT_EQ(readPluginSettingValue("fabro", "previewIdVisible", true), "1");
    // Leaving out "visible" switches it off: the stored value goes from "1" to "0".
    call("setPreviewIdVisible");
    EXPECT_EQ(readPluginSettingValue("fabro", "previewIdVisible", true), "0");
}

TEST_F(JsApiPreviewTest, PreviewIdSupportIsTheExactTextTrue)
{
    FabroSharedMemory &shared = fabroSharedMemory();
    shared.memory->setKey(QStringLiteral("fabro_shared_memory"));
    shared.mayCreate = true;
    QCoreApplication::setApplicationName("zolq");
    // Nothing has been written yet, so the answer is false. The segment must exist after this
    // call, since the writer below can only attach to one, not create it.
    EXPECT_EQ(call("isSupportPreviewIdChange").value("result").toObject().value("res"), QJsonValue(false));
    for (const auto &value : {std::make_pair("true", true), std::make_pair("True", false), std::make_pair("1", false)}) {
        QSharedMemory writer(QStringLiteral("fabro_shared_memory"));
        ASSERT_TRUE(writer.attach());
        ASSERT_TRUE(writer.lock());
        // The key starts with the application name set above, giving {"kfabrocore":
        // {"zolq_previewId": "true"}} in the first round.
        const QByteArray json = QByteArray(R"({"kfabrocore": {"zolq_previewId": ")") + value.first + "\"}}";
        // Clears the whole segment, because the text for "1" is three bytes shorter than the one
        // for "True" and would otherwise be followed by the old tail.
        std::memset(writer.data(), 0, static_cast<size_t>(writer.size()));
        std::memcpy(writer.data(), json.constData(), static_cast<size_t>(json.size()));
        // Released before the call, so that a reader taking the same lock is not blocked.
        ASSERT_TRUE(writer.unlock());
        EXPECT_EQ(call("isSupportPreviewIdChange").value("result").toObject().value("res"), QJsonValue(value.second))
            << value.first;
    }
    // The attachment and the application name both outlive this test's body, so they are undone
    // here.
    shared.memory->detach();
    QCoreApplication::setApplicationName(QString());
}

} // namespace
