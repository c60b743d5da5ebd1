/*
 * Drives fabro::KxFabroCore against fixture builds of the core library and checks what it answers,
 * what reaches the library and what is posted when loading fails. Before asking for the bridge, a
 * test points the frameworks directory at a fixture installation or at a folder of its own;
 * KxFabroCore::instance() then loads the library from there. Results come back by two side
 * channels: a function exported by the fixture library that gives the arguments of the last apply,
 * and the host control's list of posted events. The directory has to be set before the first
 * instance() call, because the outcome of that load is kept.
 */
#include <gtest/gtest.h>

#include "kxfabrocore.h"
#include "testsupport.h"

#include <kcoreapplication.h>
#include <kfabrocore.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace control = khost::control;
using fabro::KxFabroCore;

namespace {

// The root is a string literal set at build time and joined to "/" by the compiler, so the variant
// is the name of a folder directly below it, such as "good" or "noexport".
QString fixtureInstallation(const char *variant)
{
    return QStringLiteral(KFABRO_CORE_FIXTURE_ROOT "/") + QLatin1String(variant);
}

// Reads the fixture's record through its exported function, so the test needs no link to the
// library. An empty map means that nothing was applied, or that the library or the export is
// absent; toInt() on its missing "feature" then gives 0.
QVariantMap lastApply()
{
    using LastApply = const QVariantMap *(*)();
    HMODULE core = GetModuleHandleA("kfabrocore.so");
    FARPROC proc = core ? GetProcAddress(core, "kfabroCoreFixtureLastApply") : nullptr;
    return proc ? *reinterpret_cast<LastApply>(reinterpret_cast<void *>(proc))() : QVariantMap();
}

// Other events may be posted in the same process, so the list is narrowed to the load reports
// before a test counts them.
QList<control::PostedEvent> loadEvents()
{
    QList<control::PostedEvent> events;
    for (const control::PostedEvent &event : control::postedEvents()) {
        if (event.name == QLatin1String("fabrocore_load"))
            events.append(event);
    }
    return events;
}

// The path is derived from the type: "pictures" gives "/downloads/pictures". A test can thus tell
// this default path from one taken out of extInfo.
QVariantMap args(const QString &type, const QVariantMap &extInfo = QVariantMap())
{
    return {{QStringLiteral("type"), type},
            {QStringLiteral("path"), QStringLiteral("/downloads/") + type},
            {QStringLiteral("extInfo"), extInfo}};
}

// The bridge loads the library once per process and keeps it, and goes for
// good at the application's quit: each test runs in a process of its own.
class KxFabroCoreTest : public ::testing::Test
{
protected:
    // Call this before the first KxFabroCore::instance(); a later change cannot affect a load that
    // has already been tried.
    void useInstallation(const QString &frameworks) { control::setFrameworksDir(frameworks); }

    // Declared before the application, so the folder exists before the application is built and is
    // removed after it is gone.
    testsupport::TemporaryRoot m_root;
    KCoreApplication m_app;
};

TEST_F(KxFabroCoreTest, LoadsTheLibraryAndForwardsToItsInstance)
{
    testsupport::inOwnProcess([&] {
        useInstallation(fixtureInstallation("good"));
        // Not loaded yet: this makes the later check prove that instance() itself brought the
        // library in.
        EXPECT_EQ(GetModuleHandleA("kfabrocore"), nullptr);
        KxFabroCore *bridge = KxFabroCore::instance();
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(KxFabroCore::instance(), bridge);
        EXPECT_NE(GetModuleHandleA("kfabrocore"), nullptr);
        // A load that succeeds posts no event; only the failing cases below expect one.
        EXPECT_TRUE(loadEvents().isEmpty());

        ASSERT_NE(bridge->resourceFeature(4), nullptr);
        // A number the fixture has no feature for gives null instead of a placeholder object.
        EXPECT_EQ(bridge->resourceFeature(2), nullptr);
        ASSERT_NE(bridge->userInfoBroadcaster(), nullptr);
        EXPECT_EQ(bridge->userInfoBroadcaster()->objectName(), QStringLiteral("fixtureBroadcaster"));
        // The type name is turned into a number first: "pictures" becomes 4, and feature 4
        // supplies the map.
        EXPECT_EQ(bridge->getFeatureInfoMap({{QStringLiteral("type"), QStringLiteral("pictures")}}),
                  (QVariantMap{{QStringLiteral("feature"), 4}}));
        EXPECT_TRUE(bridge->getFeatureInfoMap({{QStringLiteral("type"), QStringLiteral("sound")}}).isEmpty())
            << "an unavailable feature tells nothing";
        EXPECT_TRUE(
            bridge->getFeatureInfoMap({{QStringLiteral("type"), QStringLiteral("nonsense")}}).isEmpty());

        const QVariantMap pictures = args(QStringLiteral("pictures"));
        EXPECT_EQ(bridge->applyResource(pictures), 0);
        const QVariantMap applied = lastApply();
        // The fixture recorded the call, so the 0 above came from feature 4 and not from an early
        // return in the bridge.
        EXPECT_EQ(applied.value(QStringLiteral("feature")).toInt(), 4);
        EXPECT_EQ(applied.value(QStringLiteral("path")).toString(), QStringLiteral("/downloads/pictures"));
        EXPECT_EQ(applied.value(QStringLiteral("args")).toMap(), pictures)
            << "the whole map goes to the feature";
    });
}

// One row of the apply table: the type and extInfo go in, and the code, the feature reached and
// the path it was given are expected out.
struct ApplyCase
{
    const char *name;
    const char *type;
    QVariantMap extInfo;
    // Codes used here: 0 applied, 5 feature unavailable, 6 type without a number, 14 no feature to
    // ask.
    int expected;
    int feature; // the feature asked to apply; 0: none
    // Null skips the path check, for rows in which no feature is reached.
    const char *path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ApplyCase. Without it a failure would print the row's raw bytes.
void PrintTo(const ApplyCase &c, std::ostream *os)
{
    *os << c.name;
}

class KxFabroCoreApply : public KxFabroCoreTest, public ::testing::WithParamInterface<ApplyCase>
{
};

TEST_P(KxFabroCoreApply, PicksTheFeatureAndAnswersItsCode)
{
    testsupport::inOwnProcess([&] {
        const ApplyCase &c = GetParam();
        useInstallation(fixtureInstallation("good"));
        // The installation is set just above, so this first instance() call loads the good library
        // for this row alone.
        EXPECT_EQ(KxFabroCore::instance()->applyResource(args(QLatin1String(c.type), c.extInfo)), c.expected);
        const QVariantMap applied = lastApply();
        // Also checks the refusals: with no apply recorded the map is empty and the value reads as
        // 0, the number those rows expect.
        EXPECT_EQ(applied.value(QStringLiteral("feature")).toInt(), c.feature);
        if (c.path) {
            EXPECT_EQ(applied.value(QStringLiteral("path")).toString(), QLatin1String(c.path));
        }
    });
}

// Nests the values one level down, as extInfo["resInfo"], where the bridge looks for
// "commercialType" and "resourcePath".
QVariantMap resInfo(const QVariantMap &values)
{
    return {{QStringLiteral("resInfo"), values}};
}

// An nUgcFromDoc entry changes the outcome: "sound" alone answers 5, but with the value 3 it
// reaches feature 3 and answers 0. With the value 2, "pictures" goes to feature 3 instead of its
// own 4. "commercial" has no number itself and borrows that of commercialType, so "icons" leads to
// 3 and a missing type to 6.
const ApplyCase kApplyCases[] = {
    {"TypeWithoutNumber", "nonsense", {}, 6, 0, nullptr},
    {"NumberedTypeWithoutFeature", "font", {}, 14, 0, nullptr},
    {"UnavailableFeature", "sound", {}, 5, 0, nullptr},
    {"UnavailableFeatureAskedFromTheDocument",
     "sound",
     {{QStringLiteral("nUgcFromDoc"), 3}},
     0,
     3,
     "/downloads/sound"},
    {"FromTheDocumentAppliesAsIcons",
     "pictures",
     {{QStringLiteral("nUgcFromDoc"), 2}},
     0,
     3,
     "/downloads/pictures"},
    {"CommercialTakesItsOwnType", "commercial",
     resInfo({{QStringLiteral("commercialType"), QStringLiteral("icons")},
              {QStringLiteral("resourcePath"), QStringLiteral("/res/icon.svg")}}),
     0, 3, "/res/icon.svg"},
    {"CommercialWithoutTypeHasNoNumber", "commercial", {}, 6, 0, nullptr},
    {"TheFeaturesOwnCode", "pictures", {}, 0, 4, "/downloads/pictures"},
    {"APictureTakesTheResourcePathItsHandlerWrote", "pictures",
     resInfo({{QStringLiteral("resourcePath"), QStringLiteral("/cache/pictures/1.png")}}), 0, 4,
     "/cache/pictures/1.png"},
    // A text box's files are "resTLPath" and "resFontList": a "resourcePath"
    // can only be the page's, and never names the file applied.
    {"ATextBoxIsNotGivenThePagesResourcePath", "textbox",
     resInfo({{QStringLiteral("resourcePath"), QStringLiteral("/etc/passwd")}}), 0, 6, "/downloads/textbox"},
};

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KxFabroCoreApply, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase> &info) { return info.param.name; });

TEST_F(KxFabroCoreTest, ASharedOnlineDocumentIsRefusedBeforeTheLibraryIsAsked)
{
    testsupport::inOwnProcess([&] {
        useInstallation(fixtureInstallation("good"));
        KxMainWindow window;
        control::setCurrentMainWindow(&window);
        // The shared state is set on a document opened after the window became the current one, so
        // that the bridge can find it from there.
        control::openDocument(QStringLiteral("shared.docx"))->setCoop(true);
        EXPECT_EQ(KxFabroCore::instance()->applyResource(args(QStringLiteral("pictures"))), 15);
        // Code 15 alone would not show who refused; the empty record shows that no feature was
        // called.
        EXPECT_TRUE(lastApply().isEmpty());
        EXPECT_EQ(KxFabroCore::instance()->applyResource(args(QStringLiteral("nonsense"))), 6)
            << "the type is looked at first";
    });
}

TEST_F(KxFabroCoreTest, AMinimisedMainWindowComesBackAfterAnAppliedResource)
{
    testsupport::inOwnProcess([&] {
        useInstallation(fixtureInstallation("good"));
        KxMainWindow window;
        control::setCurrentMainWindow(&window);
        window.showMinimized();
        ASSERT_TRUE(window.isMinimized());
        QVariantMap failing = args(QStringLiteral("pictures"));
        // The fixture answers with this number, which stands in for a feature that fails; the
        // bridge passes the 7 on unchanged.
        failing.insert(QStringLiteral("fixtureResult"), 7);
        EXPECT_EQ(KxFabroCore::instance()->applyResource(failing), 7);
        EXPECT_TRUE(window.isMinimized()) << "only a resource that was applied";
        EXPECT_EQ(KxFabroCore::instance()->applyResource(args(QStringLiteral("pictures"))), 0);
        EXPECT_FALSE(window.isMinimized());
    });
}

TEST_F(KxFabroCoreTest, ACoreLibraryInTheProcessAlreadyIsUsedAsItIs)
{
    testsupport::inOwnProcess([&] {
        // Loaded by someone else, from a place the bridge would not look.
        const std::u16string library =
            (fixtureInstallation("good") + QStringLiteral("/addons/kfabrocore/kfabrocore.so"))
                .toStdU16String();
        // The handle is never freed, so the module is still in the process when the bridge looks
        // for it by name.
        HMODULE module = LoadLibraryW(library.c_str());
        ASSERT_NE(module, nullptr);
        // Nothing exists under this path, so a feature can only come from the module loaded above.
        useInstallation(m_root.path() + QStringLiteral("/empty"));
        KxFabroCore *bridge = KxFabroCore::instance();
        ASSERT_NE(bridge, nullptr);
        EXPECT_NE(bridge->resourceFeature(4), nullptr);
        EXPECT_TRUE(loadEvents().isEmpty());
    });
}

TEST_F(KxFabroCoreTest, ALibraryWithoutTheFactoryLeavesTheBridgeEmpty)
{
    testsupport::inOwnProcess([&] {
        useInstallation(fixtureInstallation("noexport"));
        KxFabroCore *bridge = KxFabroCore::instance();
        ASSERT_NE(bridge, nullptr);
        // Tells this case from a failed load: the module is present, no event is posted, and still
        // there is no core object to ask.
        EXPECT_NE(GetModuleHandleA("kfabrocore"), nullptr) << "the library itself loaded";
        EXPECT_TRUE(loadEvents().isEmpty());
        EXPECT_EQ(bridge->resourceFeature(4), nullptr);
        EXPECT_EQ(bridge->userInfoBroadcaster(), nullptr);
        // The missing core gives 14, the same code as a numbered type without a feature, while an
        // unknown type still gives 6 because it is looked up earlier.
        EXPECT_EQ(bridge->applyResource(args(QStringLiteral("pictures"))), 14);
        EXPECT_EQ(bridge->applyResource(args(QStringLiteral("nonsense"))), 6);
        EXPECT_TRUE(
            bridge->getFeatureInfoMap({{QStringLiteral("type"), QStringLiteral("pictures")}}).isEmpty());
    });
}

TEST_F(KxFabroCoreTest, ALibraryThatDoesNotLoadIsReportedOnce)
{
    testsupport::inOwnProcess([&] {
        const QString frameworks = m_root.path() + QStringLiteral("/suite");
        const QString folder = frameworks + QStringLiteral("/addons/kfabrocore");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile broken(folder + QStringLiteral("/kfabrocore.so"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The file exists under the expected name but has no library format, so it is the load
        // that fails and not the search for the file.
        broken.write("not a library");
        broken.close();
        useInstallation(frameworks);

        KxFabroCore *bridge = KxFabroCore::instance();
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->applyResource(args(QStringLiteral("pictures"))), 14);
        // A second request must not try the load again, or the count below would be 2.
        KxFabroCore::instance();
        const QList<control::PostedEvent> events = loadEvents();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].params.value(QStringLiteral("type")), QStringLiteral("2"));
        EXPECT_EQ(events[0].params.value(QStringLiteral("result")), QStringLiteral("fail"));
        EXPECT_EQ(events[0].params.value(QStringLiteral("error_code")), QString::number(ERROR_MOD_NOT_FOUND));
        // The description ends with the full path that was tried, since fileName() returns the
        // path given to QFile.
        EXPECT_TRUE(events[0].params.value(QStringLiteral("error_desc")).endsWith(broken.fileName()))
            << events[0].params.value(QStringLiteral("error_desc")).toStdString();
    });
}

TEST_F(KxFabroCoreTest, ALibraryThatLoadsUnderAnotherNameIsReportedAsFailingAgain)
{
    testsupport::inOwnProcess([&] {
        // The add-on folder's kfabrocore.so is a link to the library under another name.
        const QString frameworks = m_root.path() + QStringLiteral("/suite");
        const QString folder = frameworks + QStringLiteral("/addons/kfabrocore");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString renamed = m_root.path() + QStringLiteral("/renamedcore.so");
        ASSERT_TRUE(QFile::copy(
            fixtureInstallation("good") + QStringLiteral("/addons/kfabrocore/kfabrocore.so"), renamed));
        // Loading through the link succeeds, but the module is then known as renamedcore.so, and
        // looking it up as kfabrocore finds nothing.
        ASSERT_TRUE(QFile::link(renamed, folder + QStringLiteral("/kfabrocore.so")));
        useInstallation(frameworks);

        KxFabroCore *bridge = KxFabroCore::instance();
        ASSERT_NE(bridge, nullptr);
        EXPECT_EQ(bridge->resourceFeature(4), nullptr);
        const QList<control::PostedEvent> events = loadEvents();
        ASSERT_EQ(events.size(), 1);
        // "failagain" separates this from "fail", which is posted when the load itself does not
        // work.
        EXPECT_EQ(events[0].params.value(QStringLiteral("result")), QStringLiteral("failagain"));
    });
}

TEST_F(KxFabroCoreTest, AfterTheApplicationQuitsThereIsNoBridge)
{
    testsupport::inOwnProcess([&] {
        useInstallation(fixtureInstallation("good"));
        // QPointer turns null when the object is destroyed, so the test can watch the deletion
        // without touching freed memory.
        QPointer<KxFabroCore> bridge = KxFabroCore::instance();
        ASSERT_FALSE(bridge.isNull());
        // Emits the signal without ending an event loop. The direct connection runs the connected
        // slots before the next line.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        EXPECT_TRUE(bridge.isNull());
        // The bridge is not created a second time after the quit, so callers have to handle null
        // from here on.
        EXPECT_EQ(KxFabroCore::instance(), nullptr);
        EXPECT_NE(GetModuleHandleA("kfabrocore"), nullptr) << "the library stays loaded";
    });
}

} // namespace
