/*
 * Calls the script methods under common.fabrofeature, and the page's own getMatchParams, by name
 * as a web page would, and compares the JSON that comes back. The fixture registers a recording
 * page object with the runner and looks the handler up through that object. A call can therefore
 * show its effect in several places: the direct reply, a slot of the page object, an event
 * reaching the object's parent, a reported event in khost::control, or a push to a named callback.
 * The current main window and the application name are process-wide, so TearDown clears both after
 * each test.
 */
#include <gtest/gtest.h>

#include "jsapitestsupport.h"

#include "kxfabrofeaturehandler.h"
#include "kxfabrofeatureparam.h"
#include "kxfabrotpfeatureutil.h"

#include <kdrawing.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <kxdocumentcodes.h>
#include <kxwebviewjscontext.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace control = khost::control;
namespace codes = khost::codes;

namespace {

// A page's script object whose host bases declare what the feature panes reach.
class FeaturePageObject : public KFabroCommonJsApi
{
    Q_OBJECT
public:
    using KFabroCommonJsApi::KFabroCommonJsApi;

    // One entry per call, so a test sees both how the text was split and how often the slot ran.
    QList<QStringList> modules;
    QList<KxWebViewJSContext> stored;

public slots:
    // The handler's moduleItemsChange has to end in this slot, so its spelling must stay in step
    // with the handler.
    void moduleItmesChanged(const QStringList &openModules) { modules.append(openModules); }
    // Answers later, itself.
    void retriveResourceInfo(KxWebViewJSContext &context)
    {
        // Filling the reply does not send it: the forwarding test still expects a reply count of 0
        // after this line has run.
        context.reply().insert(QStringLiteral("written"), true);
        // The stored copy outlives the call, which lets a test publish through it later.
        stored.append(context);
    }
};

// Takes the place of the window tree above the page and records the custom events that reach it.
class ShopContainer : public QObject
{
public:
    QList<int> types;
    bool event(QEvent *event) override
    {
        // Types below QEvent::User are Qt's own, such as the child event that setParent sends to
        // the new parent. They go to the base class, so the recorded list holds nothing but custom
        // events.
        if (event->type() < QEvent::User)
            return QObject::event(event);
        types.append(event->type());
        // Accepting and returning true both mark the event as handled here.
        event->accept();
        return true;
    }
};

class FeatureHandlerTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        // Runs after the base SetUp and before any call: the page object is built on the runner,
        // then registered with it so that calls by name find it.
        m_api.reset(new FeaturePageObject(&m_runner, nullptr));
        m_runner.setJsObject(m_api.get());
    }
    void TearDown() override
    {
        // The match-parameter test keeps its window on the stack, so the pointer must not survive
        // into the next test.
        control::setCurrentMainWindow(nullptr);
        QCoreApplication::setApplicationName(QString());
        JsApiTest::TearDown();
    }
    // The cast holds because SetUp puts a FeaturePageObject into m_api.
    FeaturePageObject *page() { return static_cast<FeaturePageObject *>(m_api.get()); }
    // The lookup takes a whole method path and returns a pair with the handler object second. No
    // slot of the handler is called "x", so the prefix alone selects it.
    QObject *handler() { return m_api->findHandler(QStringLiteral("common.fabrofeature.x")).second; }
    // Adds the handler's prefix, so "getKLMInfo" becomes common.fabrofeature.getKLMInfo. Leaving
    // out the parameters sends an empty map, which is the very input the refusal test needs.
    QJsonObject feature(const char *method, const QVariantMap &params = QVariantMap())
    {
        return call(QStringLiteral("common.fabrofeature.") + QLatin1String(method), params);
    }
};

TEST_F(FeatureHandlerTest, MethodsWithArgumentsRefuseAnEmptyCall)
{
    // The handler's other two methods, getKLMInfo and getFabroShapeSupportInfo, are absent because
    // they answer without arguments.
    for (const char *method : {"getFabroFeatureInfoMap", "canOpenFabroFeature", "openFabroFeature",
                               "reportResourceUse", "moduleItemsChange"})
        EXPECT_EQ(feature(method),
                  (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                               {QStringLiteral("errormsg"), QStringLiteral("input json empty")}}))
            << method;
    // reportResourceUse has to refuse before it posts its usage event, not after.
    EXPECT_TRUE(control::postedEvents().isEmpty());
}

TEST_F(FeatureHandlerTest, TheKlmInfoIsTheHandlersProperty)
{
    // A missing result would also read as an empty object here, so the second half of the test
    // carries the proof.
    EXPECT_EQ(feature("getKLMInfo").value(QStringLiteral("result")).toObject(), QJsonObject());
    handler()->setProperty("klmInfo", QVariantMap{{QStringLiteral("page_name"), QStringLiteral("shop")}});
    EXPECT_EQ(feature("getKLMInfo").value(QStringLiteral("result")).toObject(),
              (QJsonObject{{QStringLiteral("page_name"), QStringLiteral("shop")}}));
}

TEST_F(FeatureHandlerTest, OpenModulesGoToTheScriptObjectSplitAtCommas)
{
    // Empty parts are kept, so "a,,b" gives three entries and "a," gives two. The empty text gives
    // an empty list, whereas a plain QString::split would give one empty entry.
    const std::pair<const char *, QStringList> cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"one", {"one"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        page()->modules.clear();
        feature("moduleItemsChange",
                {{QStringLiteral("openModules"), QLatin1String(c.first)}, {QStringLiteral("other"), 1}});
        // Comparing with a list that holds one list also proves that the slot ran exactly once per
        // call.
        EXPECT_EQ(page()->modules, QList<QStringList>{c.second}) << c.first;
    }
}

TEST_F(FeatureHandlerTest, AFeaturesInformationIsForwardedOrAnsweredAsAnUnknownName)
{
    // Uses the transport directly because the call's id is needed to count replies, and no answer
    // is due yet.
    const QString id =
        m_transport.call(&m_runner, QStringLiteral("common.fabrofeature.getFabroFeatureInfoMap"),
                         {{QStringLiteral("type"), QStringLiteral("picturemask")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return page()->stored.size() == 1; }));
    // Lets a reply that is still queued arrive, so that the count of 0 below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_transport.replyCount(id), 0) << "the forwarded method answers itself";
    KxWebViewJSContext later = page()->stored.first();
    // Replaces the whole reply, including the "written" mark that the page object left in it.
    later.reply() =
        QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("ok")}, {QStringLiteral("result"), 7}};
    m_api->publishResult(later);
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) == 1; }));
    EXPECT_EQ(m_transport.replyTo(id).object().value(QStringLiteral("result")).toInt(), 7);

    // No object of this page has the crop's method: the page still hears an answer.
    EXPECT_EQ(
        feature("getFabroFeatureInfoMap", {{QStringLiteral("type"), QStringLiteral("creativecrop")}}),
        (QJsonObject{{QStringLiteral("callstatus"), QStringLiteral("error")},
                     {QStringLiteral("errormsg"), QStringLiteral("method not found: getCreativeCropInfo")}}));
    // Any other type asks the core library, which is not loaded here.
    const QJsonObject other =
        feature("getFabroFeatureInfoMap", {{QStringLiteral("type"), QStringLiteral("pictures")}});
    // Without the core library the content is open, but the page must still get an object.
    EXPECT_TRUE(other.value(QStringLiteral("result")).isObject());
}

TEST_F(FeatureHandlerTest, OpeningAFeatureTellsTheTreeAbove)
{
    ShopContainer container;
    m_api->setParent(&container);
    feature("openFabroFeature",
            {{QStringLiteral("klmInfo"), QVariantMap{{QStringLiteral("func"), QStringLiteral("x")}}}});
    // Exactly one custom event may arrive. 0x8001 is 32769, well above QEvent::User, so the
    // container records it.
    EXPECT_EQ(container.types, QList<int>{0x8001});
    // Detached before the container leaves scope: a QObject deletes its children, and m_api is
    // owned by the fixture.
    m_api->setParent(nullptr);
    const QJsonObject answer =
        feature("canOpenFabroFeature", {{QStringLiteral("pluginName"), QStringLiteral("kcrop")}});
    const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
    EXPECT_TRUE(result.value(QStringLiteral("canOpen")).isBool());
    EXPECT_TRUE(result.value(QStringLiteral("canFeatureAssociate")).isBool());
}

TEST_F(FeatureHandlerTest, TheUseOfAFeatureIsReportedWithItsKlmText)
{
    const QVariantMap klm{{QStringLiteral("func"), QStringLiteral("crop")},
                          {QStringLiteral("page_name"), QStringLiteral("pane")},
                          {QStringLiteral("module_name"), QStringLiteral("list")},
                          {QStringLiteral("element_name"), QStringLiteral("btn")},
                          {QStringLiteral("extra"), 1}};
    feature("reportResourceUse", {{QStringLiteral("klmInfo"), klm}});
    const auto events = control::postedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().name, QStringLiteral("fabro_infeature_use"));
    // The number 1 went in and the text "1" comes out, because the event's parameters are compared
    // as strings.
    EXPECT_EQ(events.first().params.value(QStringLiteral("extra")), QStringLiteral("1"));
    EXPECT_EQ(events.first().params.value(QStringLiteral("func")), QStringLiteral("crop"));
    // The order of these eight keys is the order of the text. second_module_name, module_position,
    // element_type and element_position are not in the map and add nothing, not even a dot.
    const QString expected = KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("func")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("page_name")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("module_name")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("second_module_name")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("module_position")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("element_name")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("element_type")) +
                             KxFabroTpFeatureUtil::formatKlmInfo(klm, QStringLiteral("element_position"));
    EXPECT_EQ(events.first().params.value(QStringLiteral("klm")), expected);
    // Pins the literal text too, so that a change in formatKlmInfo cannot alter both sides of the
    // comparison unnoticed.
    EXPECT_EQ(expected, QStringLiteral("crop.pane.list.btn"));
}

TEST_F(FeatureHandlerTest, TheKlmTextKeepsThePagesPercentSigns)
{
    // "%2b" and "%1" look like the place markers of QString::arg. Text built by chained arg calls
    // would put a later value where "p%1" has its marker, so the parts must be joined without
    // that.
    const QVariantMap klm{{QStringLiteral("func"), QStringLiteral("a%2b")},
                          {QStringLiteral("page_name"), QStringLiteral("p%1")},
                          {QStringLiteral("module_name"), QStringLiteral("m")},
                          {QStringLiteral("element_name"), QStringLiteral("e")}};
    feature("reportResourceUse", {{QStringLiteral("klmInfo"), klm}});
    ASSERT_EQ(control::postedEvents().size(), 1);
    EXPECT_EQ(control::postedEvents().first().params.value(QStringLiteral("klm")),
              QStringLiteral("a%2b.p%1.m.e"));
}

TEST_F(FeatureHandlerTest, TheSupportInfoWithoutWindowIsTheDefault)
{
    const QJsonObject result = feature("getFabroShapeSupportInfo").value(QStringLiteral("result")).toObject();
    EXPECT_EQ(result.value(QStringLiteral("type")).toString(), QString());
    // The fallback of -1 tells a missing field from a real 0; the "x" below does the same for the
    // empty diagram id.
    EXPECT_EQ(result.value(QStringLiteral("shapeId")).toInt(-1), 0);
    EXPECT_EQ(result.value(QStringLiteral("shapeCount")).toInt(-1), 0);
    EXPECT_EQ(result.value(QStringLiteral("diagramId")).toString(QStringLiteral("x")), QString());
    // The feature list travels as a string holding a JSON array, not as an array.
    EXPECT_EQ(result.value(QStringLiteral("fabrofeatures")).toString(), QStringLiteral("[]"))
        << "no core library";
}

// ---- The match parameters ----

TEST_F(FeatureHandlerTest, MatchParamsNeedTheWindowItsDocumentArgumentsAndACallback)
{
    // One answer serves four different lacks. The steps below supply the window, then the
    // document, and then take away the callback and the arguments in turn.
    const QJsonObject refused{{QStringLiteral("callstatus"), QStringLiteral("error")},
                              {QStringLiteral("errormsg"), QStringLiteral("input json invalid. no args.")}};
    EXPECT_EQ(call(QStringLiteral("getMatchParams"), {{QStringLiteral("a"), 1}}, QStringLiteral("cb")),
              refused)
        << "the page lies in no main window";

    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    KxMainWindow window;
    control::setCurrentMainWindow(&window);
    // The window is now both the current one and the page's parent, which leaves the document as
    // the missing part.
    m_api->setParent(&window);
    EXPECT_EQ(call(QStringLiteral("getMatchParams"), {{QStringLiteral("a"), 1}}, QStringLiteral("cb")),
              refused)
        << "no document";
    KxDocument *document = control::openDocument(QStringLiteral("d"));
    document->setParagraphs({{QStringLiteral("Heading"), 1}});
    EXPECT_EQ(call(QStringLiteral("getMatchParams"), {{QStringLiteral("a"), 1}}), refused) << "no callback";
    EXPECT_EQ(call(QStringLiteral("getMatchParams"), {}, QStringLiteral("cb")), refused) << "no arguments";
    // None of the four refusals may have reached the callback.
    EXPECT_TRUE(m_transport.pushes().isEmpty());

    // With everything in place the direct reply stays empty, and the parameters arrive as a push
    // under the callback's name.
    EXPECT_EQ(call(QStringLiteral("getMatchParams"), {{QStringLiteral("a"), 1}}, QStringLiteral("cb")),
              QJsonObject())
        << "the answer is pushed";
    ASSERT_EQ(m_transport.pushes().size(), 1);
    EXPECT_EQ(m_transport.pushes().first().name, QStringLiteral("cb"));
    const QJsonObject pushed = m_transport.pushes().first().object();
    EXPECT_EQ(pushed.value(QStringLiteral("callstatus")).toString(), QStringLiteral("ok"));
    EXPECT_TRUE(pushed.value(QStringLiteral("result")).isObject());
    // The window lives on the stack and would delete m_api as its child.
    m_api->setParent(nullptr);
}

} // namespace

#include "kxfabrofeaturehandler_test.moc"
