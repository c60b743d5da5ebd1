/*
 * Runs free helper functions against a host whose documents, selection, skin, plugins and apps the
 * tests arrange through khost::control. A test first sets the host state or the application name,
 * then calls the helper and compares what it returns. The application name, the registered readers
 * and the skin and app manager switches outlive a single test, so the tests set the name they need
 * and put readers and switches back at their end. COM-style objects are released by the test that
 * got them, and live-object counts confirm it.
 */
#include <gtest/gtest.h>

#include "kxapphelpers.h"

#include "testsupport.h"

#include <kappmgr.h>
#include <kcoreapplication.h>
#include <khost/control.h>
#include <kmainwindow.h>
#include <kxapplication.h>
#include <krt/krt.h>
#include <kxdocument.h>
#include <vmodocproperties.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace control = khost::control;

namespace {

TEST(VariantToJson, WritesCompactJson)
{
    // QVariantMap is sorted by key, so "src" goes in first but comes out last, which makes the
    // exact text comparable.
    const QVariantMap map{{QStringLiteral("src"), QStringLiteral("commonweb")},
                          {QStringLiteral("count"), 2},
                          {QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}}};
    EXPECT_EQ(variantToJson(map), QByteArray(R"({"count":2,"list":[1,"a"],"src":"commonweb"})"));
    EXPECT_EQ(variantToJson(QVariantList{true, 1.5}), QByteArray("[true,1.5]"));
    EXPECT_EQ(variantToJson(QVariantMap()), QByteArray("{}"));
    // A bare string or an invalid variant gives empty bytes, while an empty map still gives "{}";
    // a caller can tell no JSON from an empty object.
    EXPECT_TRUE(variantToJson(QStringLiteral("text")).isEmpty());
    EXPECT_TRUE(variantToJson(QVariant()).isEmpty());
}

TEST(ApplicationTests, CompareTheApplicationNameIgnoringCase)
{
    struct Case
    {
        const char *name;
        bool zolq, vyp, qir;
    };
    // The whole name has to match: "zolqx" starts with a known name and still answers false three
    // times, and so does the empty name.
    const Case cases[] = {{"zolq", true, false, false}, {"VYP", false, true, false}, {"Qir", false, false, true},
                          {"zolqx", false, false, false}, {"", false, false, false}};
    for (const Case &c : cases) {
        QCoreApplication::setApplicationName(QLatin1String(c.name));
        EXPECT_EQ(isZolqApp(), c.zolq) << c.name;
        EXPECT_EQ(isVypApp(), c.vyp) << c.name;
        EXPECT_EQ(isQirApp(), c.qir) << c.name;
    }
}

TEST(ActiveDocument, IsTheCoreApplicationsCurrentDocument)
{
    EXPECT_EQ(activeDocument(), nullptr);
    KCoreApplication app;
    EXPECT_EQ(activeDocument(), nullptr);
    KxDocument *document = khost::control::openDocument(QStringLiteral("a.docx"));
    EXPECT_EQ(activeDocument(), document);
    khost::control::closeDocument(document);
    EXPECT_EQ(activeDocument(), nullptr);
}

TEST(DocCustomProperty, GoesToTheHelperOfTheRunningApplicationOnly)
{
    KCoreApplication app;
    KxDocument *document = khost::control::openDocument(QStringLiteral("a.docx"));
    // The marker shows whether a failing call writes to the output.
    QString out = QStringLiteral("untouched");

    QCoreApplication::setApplicationName(QStringLiteral("other"));
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1); // no helper yet
    EXPECT_EQ(out, QStringLiteral("untouched"));

    fabro::detail::setDocCustomPropertyReader(QStringLiteral("vyp"), [](KxDocument *, const QString &, QString &value) {
        value = QStringLiteral("from vyp");
        return 0;
    });
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
    QCoreApplication::setApplicationName(QStringLiteral("Vyp"));
    // The 0 comes from the reader, while 1 stands for no reader that applies. The lookup ignores
    // case, as "Vyp" finds "vyp".
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 0);
    EXPECT_EQ(out, QStringLiteral("from vyp"));
    fabro::detail::setDocCustomPropertyReader(QStringLiteral("vyp"), nullptr);
    EXPECT_EQ(getDocCustomProperty(document, QStringLiteral("ICV"), out), 1);
}

TEST(SinglePathComponent, RefusesEverythingThatCouldLeaveAFolder)
{
    // Dots are accepted inside or before other characters; just a name that is "." or ".." as a
    // whole is refused.
    for (const char *name : {"a.ttf", "a..b", ".hidden", "name with spaces"})
        EXPECT_TRUE(isSinglePathComponent(QString::fromUtf8(name))) << name;
    // A default QChar is U+0000, so the last row is "a" followed by a zero character, where a C
    // string would end early.
    const QString refused[] = {QString(),
                               QStringLiteral("."),
                               QStringLiteral(".."),
                               QStringLiteral("a/b"),
                               QStringLiteral("a\\b"),
                               QStringLiteral("/abs"),
                               QStringLiteral("a") + QChar()};
    for (const QString &name : refused)
        EXPECT_FALSE(isSinglePathComponent(name)) << name.toStdString();
}

struct SanitizeCase
{
    const char *name;
    QString input;
    QString expected;
};

// Every row's answer is empty or a single component: it never leaves a folder.
TEST(SanitizedPathComponent, LeavesEmptyOrOneComponentThatKeepsQueries)
{
    // The rows fix an order: separators go first and the dots are judged afterwards. "/.." becomes
    // ".." and then empty, while "../../etc" becomes "....etc", which is kept because it is not
    // dots alone.
    const SanitizeCase cases[] = {
        {"PlainName", QStringLiteral("a.png"), QStringLiteral("a.png")},
        {"QueryAndEqualsStay", QStringLiteral("a.png?x=1&y=2"), QStringLiteral("a.png?x=1&y=2")},
        {"DotDotIsEmpty", QStringLiteral(".."), QString()},
        {"DotsOnlyAreEmpty", QStringLiteral("..."), QString()},
        {"DotDotBetweenSeparatorsFolds", QStringLiteral("../../etc"), QStringLiteral("....etc")},
        {"BackslashIsASeparator", QStringLiteral("..\\..\\x"), QStringLiteral("....x")},
        {"AbsolutePathLosesItsRoot", QStringLiteral("/etc/passwd"), QStringLiteral("etcpasswd")},
        {"DriveLosesItsColon", QStringLiteral("C:\\Windows"), QStringLiteral("CWindows")},
        {"SlashThenDotDotIsEmpty", QStringLiteral("/.."), QString()},
        {"ControlCharactersGo", QStringLiteral("a") + QChar() + QStringLiteral("\nb\x7f"),
         QStringLiteral("ab")},
        {"ReservedCharactersGo", QStringLiteral("a*<b>|"), QStringLiteral("ab")},
        {"EmptyStaysEmpty", QString(), QString()},
        {"InnerDotsStay", QStringLiteral("a..b"), QStringLiteral("a..b")},
    };
    for (const SanitizeCase &c : cases) {
        const QString clean = sanitizedPathComponent(c.input);
        EXPECT_EQ(clean, c.expected) << c.name;
        // This ties the two helpers together: text that comes back non-empty must also pass
        // isSinglePathComponent.
        EXPECT_TRUE(clean.isEmpty() || isSinglePathComponent(clean)) << c.name;
    }
}

TEST(CaretPosition, ComesFromTheHelperOfTheRunningApplicationOnly)
{
    QCoreApplication::setApplicationName(QStringLiteral("qir"));
    // No reader is registered for this name yet, so the position comes back with its default
    // zeros. The null document is enough because the reader below ignores its argument.
    KxCaretPosition position = activeDocCaretPosition(nullptr);
    EXPECT_EQ(position.x, 0);
    EXPECT_EQ(position.page, 0);
    fabro::detail::setCaretPositionReader(QStringLiteral("QIR"), [](KxDocument *) {
        KxCaretPosition at;
        at.x = 1.5;
        at.y = 2.5;
        at.page = 3;
        return at;
    });
    position = activeDocCaretPosition(nullptr);
    EXPECT_EQ(position.x, 1.5);
    EXPECT_EQ(position.y, 2.5);
    EXPECT_EQ(position.page, 3);
    QCoreApplication::setApplicationName(QStringLiteral("other"));
    EXPECT_EQ(activeDocCaretPosition(nullptr).page, 0);
    fabro::detail::setCaretPositionReader(QStringLiteral("qir"), nullptr);
}

TEST(HostCommands, ProxiesAreResolvedAtOnce)
{
    KMainWindow window;
    window.commands()->addCommand(new KCommand(QStringLiteral("1")));
    // The loader receives the proxy's own id, so resolving "2" yields a command with the id
    // "loaded 2".
    auto *proxy = new KProxyCommand(QStringLiteral("2"),
                                    [](const QString &id) { return new KCommand(QStringLiteral("loaded ") + id); });
    window.commands()->addCommand(proxy);

    EXPECT_EQ(findMainWindowCommand(nullptr, QStringLiteral("1")), nullptr);
    EXPECT_EQ(findMainWindowCommand(&window, QStringLiteral("3")), nullptr);
    KCommand *plain = findMainWindowCommand(&window, QStringLiteral("1"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(resolveProxyCommand(plain), nullptr) << "not a proxy";
    EXPECT_EQ(resolveProxyCommand(nullptr), nullptr);

    ASSERT_EQ(findMainWindowCommand(&window, QStringLiteral("2")), proxy);
    ASSERT_TRUE(proxy->delayLoadLib());
    KCommand *target = resolveProxyCommand(proxy);
    ASSERT_NE(target, nullptr) << "the delayed load is not waited for";
    EXPECT_EQ(target->id(), QStringLiteral("loaded 2"));
    EXPECT_FALSE(proxy->delayLoadLib());
    // Resolving again gives the same target without a second load, hence the count of 1.
    EXPECT_EQ(resolveProxyCommand(proxy), target);
    EXPECT_EQ(proxy->loadCount(), 1);
}

TEST(SingleShape, OnlyARangeOfExactlyOneShapeGivesItsShape)
{
    control::ShapeSpec first;
    first.name = QStringLiteral("first");
    control::ShapeSpec second;
    second.name = QStringLiteral("second");
    struct Case
    {
        const char *what;
        bool shapesSelected;
        QList<control::ShapeSpec> shapes;
        HRESULT result;
    };
    const Case cases[] = {{"a text selection", false, {}, E_FAIL},
                          {"an empty range", true, {}, E_FAIL},
                          {"one shape", true, {first}, S_OK},
                          {"two shapes", true, {first, second}, E_FAIL}};
    KxMainWindow window;
    for (const Case &c : cases) {
        if (c.shapesSelected)
            control::selectShapes(&window, c.shapes);
        else
            control::clearShapeSelection(&window);
        IKView *view = nullptr;
        // Both getters hand over a reference that the caller releases. The view can go as soon as
        // the selection is held.
        ASSERT_EQ(window.coreWindow()->get_ActiveView(&view), S_OK);
        oldapi::VmoSelection *selection = nullptr;
        ASSERT_EQ(view->get_Selection(&selection), S_OK);
        view->Release();

        // A non-null junk pointer: the failing rows must find it overwritten with null, and the
        // good row with a real shape before it is used.
        oldapi::VmoShape *shape = reinterpret_cast<oldapi::VmoShape *>(&window); // not left as it was
        EXPECT_EQ(getSingleShape(selection, &shape), c.result) << c.what;
        if (c.result == S_OK) {
            ASSERT_NE(shape, nullptr) << c.what;
            BSTR name = nullptr;
            ASSERT_EQ(shape->get_Name(&name), S_OK);
            // A BSTR knows its own length; passing it avoids relying on a terminator. The caller
            // owns the string and frees it below.
            EXPECT_EQ(QString::fromUtf16(name, static_cast<int>(SysStringLen(name))),
                      QStringLiteral("first"));
            SysFreeString(name);
            shape->Release();
        } else {
            EXPECT_EQ(shape, nullptr) << c.what;
        }
        // A missing output is an argument error even in the row with exactly one shape, so
        // E_INVALIDARG takes precedence over E_FAIL and S_OK.
        EXPECT_EQ(getSingleShape(selection, nullptr), E_INVALIDARG) << c.what;
        selection->Release();
        // What stays alive is the window's own selection: its range and shapes.
        EXPECT_EQ(control::liveShapeObjects(), c.shapesSelected ? 1 + c.shapes.size() : 0) << c.what;
    }
    oldapi::VmoShape *shape = nullptr;
    EXPECT_EQ(getSingleShape(nullptr, &shape), E_INVALIDARG);
}

TEST(HostSkin, PaletteColoursAndTheDarkSkinFlag)
{
    namespace control = khost::control;
    control::setSkinThemeValue(QStringLiteral("CommonPalette"), QStringLiteral("accent"),
                               QStringLiteral("#102030"));
    EXPECT_EQ(getCommonPaletteColor(QStringLiteral("accent"), Qt::red), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(getCommonPaletteColor(QStringLiteral("none"), Qt::red), QColor(Qt::red));

    // "2" counts as dark and "no" does not, as with QVariant::toInt, which yields 0 for text that
    // is no number; toBool would take "no" as true.
    const struct
    {
        QVariant value;
        bool dark;
    } cases[] = {{QVariant(), false},
                 {0, false},
                 {1, true},
                 {QStringLiteral("2"), true},
                 {QStringLiteral("no"), false}};
    for (const auto &entry : cases) {
        control::setSkinThemeValue(QStringLiteral("FabroBaseConfig"), QStringLiteral("is-dark-skin"),
                                   entry.value);
        EXPECT_EQ(isDarkSkin(), entry.dark) << entry.value.toString().toStdString();
    }
    control::setSkinAvailable(false);
    EXPECT_FALSE(isDarkSkin());
    // Availability is shared by the whole process, so it is put back for later tests.
    control::setSkinAvailable(true);
}

TEST(NamedItemValue, TheFirstReadableItemOfTheNameAnswers)
{
    namespace control = khost::control;
    using Spec = control::NamedValueSpec;
    const QVariant fallback(QStringLiteral("default"));
    // A spec gives a name, a value and a type number, then two optional switches that make the
    // value or the type unreadable. An unreadable item is passed over and the search goes on; a
    // readable item of an unsupported type ends it with the default, even if a later item of the
    // same name holds a number.
    const struct
    {
        const char *name;
        QList<Spec> items;
        QVariant expected;
    } cases[] = {
        {"an integer", {{QStringLiteral("other"), 1, 1}, {QStringLiteral("v"), 42, 1}}, 42},
        {"a COM true widens to -1", {{QStringLiteral("v"), true, 2}}, -1},
        {"a COM false is 0", {{QStringLiteral("v"), false, 2}}, 0},
        {"text", {{QStringLiteral("v"), QStringLiteral("abc"), 4}}, QStringLiteral("abc")},
        {"a double", {{QStringLiteral("v"), 2.5, 5}}, 2.5},
        {"a date answers the default though a later item has a number",
         {{QStringLiteral("v"), QDateTime::currentDateTime(), 3}, {QStringLiteral("v"), 7, 1}},
         fallback},
        {"an unknown type answers the default",
         {{QStringLiteral("v"), 7, 9}, {QStringLiteral("v"), 8, 1}},
         fallback},
        {"an unreadable value passes on to the next",
         {{QStringLiteral("v"), 1, 1, false}, {QStringLiteral("v"), 9, 1}},
         9},
        {"an unreadable type passes on to the next",
         {{QStringLiteral("v"), 1, 1, true, false}, {QStringLiteral("v"), 10, 1}},
         10},
        {"names compare exactly", {{QStringLiteral("V"), 1, 1}}, fallback},
        {"no item", {}, fallback},
    };
    for (const auto &entry : cases) {
        oldapi::VmoDocumentProperties *collection = control::createNamedValueCollection(entry.items);
        // COM's true is a 16-bit -1, so widening keeps the sign and gives -1, not 1.
        EXPECT_EQ(getNamedItemValue(collection, QStringLiteral("v"), fallback), entry.expected) << entry.name;
        collection->Release();
        EXPECT_EQ(control::liveNamedValueObjects(), 0)
            << entry.name << ": every item and the collection released";
    }
    EXPECT_EQ(getNamedItemValue(nullptr, QStringLiteral("v"), fallback), fallback);
}

// Fixture that points the frameworks folder into a temporary root before the application object is
// made, so that files a test creates under krt::dirs::frameworks() land there.
class PluginQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        khost::control::setFrameworksDir(m_root.path() + QStringLiteral("/frameworks"));
        m_app.reset(new KCoreApplication);
    }
    void TearDown() override { khost::control::clearApps(); }

    // Creates an empty file with its parent folders, since opening for writing does not create
    // folders. A failed ASSERT_TRUE leaves this function only, and the test goes on.
    static void touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Members are destroyed in reverse order: the application goes before its folder.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
};

TEST_F(PluginQueriesTest, PluginsAreFoundByTheManagerOrTheirLibrary)
{
    // The two names test separate sources: "onDisk" has a library file but is not registered, and
    // "known" is registered without one.
    touch(krt::getPluginPath(QStringLiteral("onDisk")) + QStringLiteral("/onDisk.so"));
    khost::control::addPlugin(QStringLiteral("known"), m_root.path());

    EXPECT_TRUE(pluginDllExists(QStringLiteral("onDisk")));
    EXPECT_FALSE(pluginDllExists(QStringLiteral("known")));
    EXPECT_FALSE(pluginDllExists(QStringLiteral("../onDisk")));
    EXPECT_TRUE(isPluginAvailable(QStringLiteral("known")));
    EXPECT_TRUE(isPluginAvailable(QStringLiteral("onDisk")));
    EXPECT_FALSE(isPluginAvailable(QStringLiteral("missing")));
    khost::control::setPluginManagerLoaded(false);
    EXPECT_FALSE(isPluginAvailable(QStringLiteral("known")))
        << "the manager is asked only once it has loaded";
    EXPECT_TRUE(isPluginAvailable(QStringLiteral("onDisk")));
    khost::control::setPluginManagerLoaded(true);

    touch(krt::dirs::frameworks() + QStringLiteral("/addons/anAddon"));
    EXPECT_TRUE(addonExists(QStringLiteral("anAddon")));
    EXPECT_FALSE(addonExists(QStringLiteral("other")));
    // The folder above addons does exist on disk, so the name itself has to be refused.
    EXPECT_FALSE(addonExists(QStringLiteral("..")));
}

// Keeps every reported result in order, so a test can check both how often the callback ran and
// with what outcome.
struct RunOutcome : IKAppRunCallback
{
    void onAppRun(const QString &, bool ok) override { outcomes.append(ok); }
    QList<bool> outcomes;
};

TEST_F(PluginQueriesTest, AppsAreAskedOfTheAppManager)
{
    namespace control = khost::control;
    control::addApp(QStringLiteral("on"), true,
                    {{QStringLiteral("pluginName"), QStringLiteral("kon")},
                     {QStringLiteral("pluginDependParams"), QVariantList{1, 2}}});
    control::addApp(QStringLiteral("off"), false);
    EXPECT_TRUE(appExists(QStringLiteral("on")));
    EXPECT_FALSE(appExists(QStringLiteral("off")));
    EXPECT_FALSE(appExists(QStringLiteral("none")));
    EXPECT_EQ(getAppStringAttr(QStringLiteral("on"), QStringLiteral("pluginName")), QStringLiteral("kon"));
    EXPECT_EQ(getAppVariantAttr(QStringLiteral("on"), QStringLiteral("pluginDependParams")),
              (QVariantList{1, 2}));
    EXPECT_FALSE(getAppVariantAttr(QStringLiteral("none"), QStringLiteral("pluginName")).isValid());
    EXPECT_TRUE(getAppStringAttr(QStringLiteral("none"), QStringLiteral("pluginName")).isEmpty());

    // The result may arrive after runApp returns, so the test waits for it. The same object is
    // reused below and would collect further calls.
    auto outcome = std::make_shared<RunOutcome>();
    runApp({QStringLiteral("on"), {}}, outcome);
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->outcomes.size() == 1; }));
    EXPECT_TRUE(outcome->outcomes.first());

    // First the runner alone is missing, then the manager as well; neither run may leave a
    // request.
    control::setAppRunnerAvailable(false);
    runApp({QStringLiteral("on"), {}}, outcome);
    control::setAppMgrAvailable(false);
    runApp({QStringLiteral("on"), {}}, outcome);
    EXPECT_FALSE(appExists(QStringLiteral("on")));
    // The pause lets a delayed request surface before the count, which is still 1 from the first
    // run.
    testsupport::processEventsFor(20);
    EXPECT_EQ(control::appRunRequests().size(), 1) << "nothing without runner or manager";
    control::setAppMgrAvailable(true);
    control::setAppRunnerAvailable(true);
}

} // namespace
