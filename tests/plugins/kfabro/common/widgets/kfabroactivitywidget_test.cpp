#include <gtest/gtest.h>

#include "kfabroactivitywidget.h"

#include "metaobjectrows.h"
#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kfabroclock.h>
#include <kfabrocommonhelper.h>
#include <kfabrolog.h>
#include <kfabrosharedmemory.h>

#include <kcoreapplication.h>
#include <kdcinfo.h>
#include <khost/control.h>
#include <krt/krt.h>
#include <ksettings.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace control = khost::control;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::pngBytes;
using testsupport::TestHttpServer;

namespace {

const qint64 kNow = 1700000000000LL;
const char kConfigPath[] = "/activity/config";
const char kModule[] = "kfabropicture";
const char kChannel[] = "pic_banner";

// A bitmap whose header claims far more pixels than any icon has; it has no pixels.
QByteArray hugeBitmapHeader()
{
    QByteArray bytes(54, '\0');
    auto put32 = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, 54);      // file size as claimed
    put32(10, 54);     // pixels start here
    put32(14, 40);     // BITMAPINFOHEADER
    put32(18, 100000); // width
    put32(22, 100000); // height
    bytes[26] = 1;     // planes
    bytes[28] = 32;    // bits per pixel
    return bytes;
}

struct Element
{
    QString text = QStringLiteral("Go");
    QString colorType = QStringLiteral("2");
    QString dicText = QStringLiteral("Spring pictures");
    QString iconPic;
    QString jumpType = QStringLiteral("1");
    QString link = QStringLiteral("https://shop.example/spring");
};

QJsonObject activityReply(const Element &e)
{
    const QJsonObject element{
        {QStringLiteral("text"), e.text},          {QStringLiteral("color_type"), e.colorType},
        {QStringLiteral("dic_text"), e.dicText},   {QStringLiteral("icon_pic"), e.iconPic},
        {QStringLiteral("jump_type"), e.jumpType}, {QStringLiteral("link"), e.link}};
    const QJsonObject material{{QStringLiteral("name"), QStringLiteral("Spring")},
                               {QStringLiteral("id"), 11},
                               {QStringLiteral("element"), element}};
    const QJsonObject data{
        {QStringLiteral("system_id"), QStringLiteral("sys-1")},
        {QStringLiteral("id"), 7},
        {QStringLiteral("ab_group"), QStringLiteral("g1")},
        {QStringLiteral("package_id"), 9},
        {QStringLiteral("config"), QJsonObject{{QStringLiteral("material"), QJsonArray{material}}}}};
    return QJsonObject{{QStringLiteral("data"), QJsonArray{data}}};
}

class ActivityWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app.reset(new KCoreApplication);
        m_appName = QApplication::applicationName();
        QApplication::setApplicationName(QStringLiteral("zolq"));
        testsupport::trustTestAuthority();
        ASSERT_TRUE(m_server.start());
        setConfigUrl(m_server.url(QLatin1String(kConfigPath)).toString());
        m_server.setResponse(QStringLiteral("/icons/spark.png"),
                             HttpResponse::text(pngBytes(QSize(32, 32), QColor(0x20, 0x90, 0x40)))
                                 .withHeader("Content-Type", "image/png"));
        m_element.iconPic = m_server.url(QStringLiteral("/icons/spark.png")).toString();
        serveElement(m_element);
        control::signIn(
            {QStringLiteral("u1"), QStringLiteral("sid=S1"), QStringLiteral("S1"), QStringLiteral("n")});
        control::clearPostedEvents();
        control::clearTavroRequests();
        control::clearOpenedUrls();
        fabro::detail::setFixedClock(kNow);
        FabroSharedMemory &shared = fabroSharedMemory();
        shared.memory->setKey(QStringLiteral("fabro_shared_memory"));
        shared.mayCreate = true;
        publishInitResource(QStringLiteral("1"));
    }
    void TearDown() override
    {
        m_widgets.clear();
        fabroSharedMemory().memory->detach();
        fabro::detail::setActivityQueryTimeout(0);
        fabro::detail::resetClock();
        control::signOut();
        control::setTavroPlatformAvailable(true);
        // A request a test left behind ends before the next test begins.
        testsupport::waitUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, 5000);
        m_server.stop();
        QApplication::setApplicationName(m_appName);
        KFabroLog::releaseInstance();
        m_app.reset();
    }

    static void setConfigUrl(const QString &url)
    {
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("activityConfigUrl"), url);
    }
    void serveElement(const Element &element)
    {
        m_server.setResponse(QLatin1String(kConfigPath), HttpResponse::json(activityReply(element)));
    }
    // Another module of the suite says whether the core's resources are ready.
    static void publishInitResource(const QString &value)
    {
        readFabroSharedMemoryText(); // creates the segment in this test's folder
        QSharedMemory writer(QStringLiteral("fabro_shared_memory"));
        ASSERT_TRUE(writer.attach());
        ASSERT_TRUE(writer.lock());
        const QByteArray json =
            QByteArray(R"({"kfabrocore": {"zolq_initresource": ")") + value.toUtf8() + "\"}}";
        std::memset(writer.data(), 0, static_cast<size_t>(writer.size()));
        std::memcpy(writer.data(), json.constData(), static_cast<size_t>(json.size()));
        ASSERT_TRUE(writer.unlock());
    }
    KFabroActivityWidget *makeBanner(const QString &module = QLatin1String(kModule),
                                     const QString &channel = QLatin1String(kChannel))
    {
        m_widgets.emplace_back(new KFabroActivityWidget(module, channel));
        m_widgets.back()->resize(360, 28);
        return m_widgets.back().get();
    }
    static QList<khost::control::PostedEvent> events(const QString &name)
    {
        QList<khost::control::PostedEvent> found;
        for (const auto &event : control::postedEvents()) {
            if (event.name == name)
                found.append(event);
        }
        return found;
    }
    static QString iconFolder()
    {
        return krt::dirs::officeData() + QLatin1Char('/') + kModule + QStringLiteral("/icons");
    }
    // Runs a request of the banner to its end.
    static bool queryToTheEnd(KFabroActivityWidget *banner)
    {
        banner->requestActivityConfig();
        return testsupport::waitUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, 5000);
    }

    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    QString m_appName;
    TestHttpServer m_server{TestHttpServer::Tls::Trusted};
    Element m_element;
    std::vector<std::unique_ptr<KFabroActivityWidget>> m_widgets;
};

TEST_F(ActivityWidgetTest, TheBannerShowsTheActivityOfALoopbackConfigurationWithItsIcon)
{
    KFabroActivityWidget *banner = makeBanner();
    QSignalSpy shownSpy(banner, &KFabroActivityWidget::sigShow);
    banner->requestActivityConfig();
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(shownSpy.count(), 1);
    EXPECT_EQ(banner->descriptionWidget()->text(), QStringLiteral("Spring pictures"));
    EXPECT_EQ(banner->jumpWidget()->text(), QStringLiteral("Go"));
    EXPECT_FALSE(banner->jumpWidget()->isHidden());
    // The downloaded icon, not the default one.
    const QImage icon = banner->iconWidget()->pixmap(Qt::ReturnByValue).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(0x20, 0x90, 0x40));
    EXPECT_TRUE(QFileInfo(iconFolder() + QStringLiteral("/spark.png")).isFile());
    EXPECT_EQ(banner->currentColours().size(), 2);
    EXPECT_EQ(banner->currentColours().at(0), QColor(QStringLiteral("#2EB055"))) << "colour type 2 is green";
    testsupport::saveGrab(banner);

    const QList<HttpRequest> requests = m_server.requests(QLatin1String(kConfigPath));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, QByteArray("POST"));
    EXPECT_EQ(requests.first().header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(requests.first().body).object();
    EXPECT_EQ(body.value(QStringLiteral("channel_code")).toString(), QLatin1String(kChannel));
    EXPECT_EQ(body.value(QStringLiteral("rmsp")).toString(), buildRmspParam(QLatin1String(kModule)));
    EXPECT_EQ(body.value(QStringLiteral("platform")), QJsonValue(8));
    EXPECT_EQ(body.value(QStringLiteral("device")), QJsonValue(1));
    EXPECT_EQ(body.value(QStringLiteral("version")).toString(), KDcInfoCDetail::getVersion());
    EXPECT_EQ(body.value(QStringLiteral("hdid")).toString(), KDcInfoCDetail::getHdid());

    const auto displays = events(QStringLiteral("fabro_activity_display"));
    ASSERT_EQ(displays.size(), 1);
    const QHash<QString, QString> &fields = displays.first().params;
    EXPECT_EQ(fields.value(QStringLiteral("ad_id")), QLatin1String(kChannel));
    EXPECT_EQ(fields.value(QStringLiteral("activity_code")), QStringLiteral("sys-1"));
    EXPECT_EQ(fields.value(QStringLiteral("activity_id")), QStringLiteral("7"));
    EXPECT_EQ(fields.value(QStringLiteral("crowd_id")), QStringLiteral("9"));
    EXPECT_EQ(fields.value(QStringLiteral("activity_resource_id")), QStringLiteral("11"));
    EXPECT_EQ(fields.value(QStringLiteral("jump_type")), QStringLiteral("1"));
    EXPECT_EQ(fields.value(QStringLiteral("ad_url")), QStringLiteral("https://shop.example/spring"));

    // A click follows the link and is reported.
    QTest::mouseClick(banner->jumpWidget(), Qt::LeftButton);
    ASSERT_EQ(control::tavroRequests().size(), 1);
    EXPECT_EQ(control::tavroRequests().first().arguments,
              QStringList{QStringLiteral("https://shop.example/spring")});
    EXPECT_EQ(events(QStringLiteral("fabro_activity_click")).size(), 1);

    // The next banner finds the icon in the cache.
    KFabroActivityWidget *second = makeBanner(QLatin1String(kModule), QStringLiteral("other_channel"));
    fabro::detail::setFixedClock(kNow + 5000);
    ASSERT_TRUE(queryToTheEnd(second));
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->isBannerShown(); }, 5000));
    EXPECT_EQ(m_server.requestCount(QStringLiteral("/icons/spark.png")), 1);
}

// Closed, a banner stays closed for its interval: per module, channel and application.
TEST_F(ActivityWidgetTest, AClosedBannerStaysClosedForItsInterval)
{
    KFabroActivityWidget *banner = makeBanner();
    banner->setCloseInterval(60000);
    ASSERT_TRUE(queryToTheEnd(banner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000));
    testsupport::saveGrab(banner);
    QSignalSpy closed(banner, &KFabroActivityWidget::sigClickClose);
    QTest::mouseClick(banner->closeWidget(), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(banner->isVisible());
    {
        KPluginsSettings settings;
        EXPECT_EQ(
            settings.value(QStringLiteral("kfabropicture/fabro_activity/pic_banner/zolq_last_close_time"))
                .toLongLong(),
            kNow);
    }
    const struct
    {
        const char *name;
        qint64 later;
        const char *module;
        const char *channel;
        const char *app;
        bool asks;
    } cases[] = {
        {"within the interval", 60000, kModule, kChannel, "zolq", false},
        {"another channel", 10000, kModule, "other", "zolq", true},
        {"another module", 20000, "kfabrotemplate", kChannel, "zolq", true},
        {"another application", 30000, kModule, kChannel, "qir", true},
        {"after the interval", 60001, kModule, kChannel, "zolq", true},
    };
    for (const auto &c : cases) {
        QApplication::setApplicationName(QLatin1String(c.app));
        fabro::detail::setFixedClock(kNow + c.later);
        m_server.clearRequests();
        KFabroActivityWidget *next = makeBanner(QLatin1String(c.module), QLatin1String(c.channel));
        next->setCloseInterval(60000);
        EXPECT_EQ(next->mayShowAfterClose(), c.asks) << c.name;
        ASSERT_TRUE(queryToTheEnd(next)) << c.name;
        EXPECT_EQ(m_server.requestCount(QLatin1String(kConfigPath)), c.asks ? 1 : 0) << c.name;
    }
}

// The request has a time limit: one that is never answered ends as a failure,
// so that the process-wide mark does not keep every banner from asking again.
TEST_F(ActivityWidgetTest, AConfigurationThatNeverArrivesEndsWithinTheTimeLimit)
{
    fabro::detail::setActivityQueryTimeout(300);
    m_server.setResponse(QLatin1String(kConfigPath),
                         HttpResponse::json(activityReply(m_element)).withDelay(4000));
    KFabroActivityWidget *first = makeBanner();
    KFabroActivityWidget *second = makeBanner(QLatin1String(kModule), QStringLiteral("second"));
    first->requestActivityConfig();
    EXPECT_TRUE(KFabroActivityWidget::isQueryRunning());
    second->requestActivityConfig();
    ASSERT_TRUE(testsupport::waitUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, 3000))
        << "the time limit ended the request";
    EXPECT_EQ(m_server.requestCount(QLatin1String(kConfigPath)), 1) << "the second asked while the first ran";
    EXPECT_FALSE(first->isBannerShown());

    serveElement(m_element);
    fabro::detail::setFixedClock(kNow + 5000);
    ASSERT_TRUE(queryToTheEnd(second));
    EXPECT_TRUE(testsupport::waitUntil([&] { return second->isBannerShown(); }, 5000));
    testsupport::saveGrab(second);
}

TEST_F(ActivityWidgetTest, ABannerGoneBeforeItsAnswerClearsTheMarkAndIsLeftAlone)
{
    m_server.setResponse(QLatin1String(kConfigPath),
                         HttpResponse::json(activityReply(m_element)).withDelay(200));
    KFabroActivityWidget *banner = makeBanner();
    banner->requestActivityConfig();
    m_widgets.clear();
    EXPECT_TRUE(testsupport::waitUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, 5000));
}

// The icon's name comes from the server: it is cleaned before it names a
// file, an address that is no web address is not fetched, and a picture is
// decoded within bounds. Each refusal shows the default icon.
TEST_F(ActivityWidgetTest, HostileIconNamesShowTheDefaultIcon)
{
    m_server.setResponse(QStringLiteral("/icons/huge.bmp"), HttpResponse::text(hugeBitmapHeader()));
    const QString base = m_server.url(QStringLiteral("/icons/")).toString();
    const struct
    {
        const char *name;
        QString iconPic;
        int iconRequests;
    } cases[] = {
        {"NoNameAfterTheSlash", base, 0},
        {"DotsOnly", base + QStringLiteral(".."), 0},
        {"LocalFile", QStringLiteral("file:///etc/hostname"), 0},
        {"Backslashes", base + QStringLiteral("..\\..\\evil.png"), 1},
        {"HugeClaim", base + QStringLiteral("huge.bmp"), 1},
    };
    qint64 now = kNow;
    for (const auto &c : cases) {
        m_server.clearRequests();
        Element element = m_element;
        element.iconPic = c.iconPic;
        serveElement(element);
        fabro::detail::setFixedClock(now += 5000);
        KFabroActivityWidget *banner = makeBanner(QLatin1String(kModule), QLatin1String(c.name));
        ASSERT_TRUE(queryToTheEnd(banner)) << c.name;
        ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000)) << c.name;
        const QImage icon = banner->iconWidget()->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_FALSE(icon.isNull()) << c.name;
        EXPECT_NE(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(0x20, 0x90, 0x40)) << c.name;
        EXPECT_EQ(m_server.requests().size() - 1, c.iconRequests) << c.name;
        testsupport::saveGrab(banner, QLatin1String(c.name));
    }
    // Nothing was written beside the cache folder, and the refused picture is not kept.
    EXPECT_EQ(QDir(krt::dirs::officeData() + QLatin1Char('/') + kModule)
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("icons")});
    EXPECT_FALSE(QFileInfo::exists(iconFolder() + QStringLiteral("/huge.bmp")));
    EXPECT_FALSE(QFileInfo::exists(krt::dirs::officeData() + QStringLiteral("/evil.png")));
}

TEST_F(ActivityWidgetTest, AnIncompleteActivityIsNotShown)
{
    const struct
    {
        const char *name;
        Element element;
    } cases[] = {
        {"ColourTypeZero",
         [] {
             Element e;
             e.colorType = QStringLiteral("0");
             return e;
         }()},
        {"NoDescription",
         [] {
             Element e;
             e.dicText.clear();
             return e;
         }()},
        {"LinkJumpWithoutLink",
         [] {
             Element e;
             e.link.clear();
             return e;
         }()},
        {"UnknownJumpType",
         [] {
             Element e;
             e.jumpType = QStringLiteral("5");
             return e;
         }()},
    };
    qint64 now = kNow;
    for (const auto &c : cases) {
        serveElement(c.element);
        fabro::detail::setFixedClock(now += 5000);
        KFabroActivityWidget *banner = makeBanner(QLatin1String(kModule), QLatin1String(c.name));
        ASSERT_TRUE(queryToTheEnd(banner)) << c.name;
        testsupport::processEventsFor(100);
        EXPECT_FALSE(banner->isBannerShown()) << c.name;
        EXPECT_TRUE(banner->descriptionWidget()->text().isEmpty()) << c.name;
    }
    EXPECT_TRUE(events(QStringLiteral("fabro_activity_display")).isEmpty());
    // An answer without data, or no JSON object at all, changes nothing either.
    for (const QByteArray &reply : {QByteArray("{}"), QByteArray("[1]"), QByteArray("not json"),
                                    QByteArray(R"({"data":[{"config":{"material":[]}}]})")}) {
        m_server.setResponse(QLatin1String(kConfigPath), HttpResponse::text(reply));
        fabro::detail::setFixedClock(now += 5000);
        KFabroActivityWidget *banner = makeBanner(QLatin1String(kModule), QStringLiteral("empty"));
        ASSERT_TRUE(queryToTheEnd(banner)) << reply.constData();
        EXPECT_FALSE(banner->isBannerShown()) << reply.constData();
    }
}

TEST_F(ActivityWidgetTest, WithoutALinkTextTheDescriptionIsTheLink)
{
    Element element = m_element;
    element.text.clear();
    element.link = QStringLiteral("https://shop.example/text");
    serveElement(element);
    KFabroActivityWidget *banner = makeBanner();
    ASSERT_TRUE(queryToTheEnd(banner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000));
    EXPECT_TRUE(banner->jumpWidget()->isHidden());
    testsupport::saveGrab(banner);
    QTest::mouseClick(banner->descriptionWidget(), Qt::LeftButton);
    ASSERT_EQ(control::tavroRequests().size(), 1);
    EXPECT_EQ(control::tavroRequests().first().arguments,
              QStringList{QStringLiteral("https://shop.example/text")});
}

TEST_F(ActivityWidgetTest, OnlyWebLinksAreOpened)
{
    Element element = m_element;
    element.link = QStringLiteral("file:///usr/bin/xterm");
    serveElement(element);
    control::setTavroPlatformAvailable(false);
    KFabroActivityWidget *banner = makeBanner();
    ASSERT_TRUE(queryToTheEnd(banner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000));
    testsupport::saveGrab(banner);
    QTest::mouseClick(banner->jumpWidget(), Qt::LeftButton);
    EXPECT_TRUE(control::openedUrls().isEmpty());
    EXPECT_TRUE(control::tavroRequests().isEmpty());
}

TEST_F(ActivityWidgetTest, ADelegatedClickOnlyTellsTheEmbeddingCode)
{
    KFabroActivityWidget *banner = makeBanner();
    banner->setDelegateJump(true);
    ASSERT_TRUE(queryToTheEnd(banner));
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000));
    testsupport::saveGrab(banner);
    QSignalSpy jumps(banner, &KFabroActivityWidget::sigClickJump);
    QTest::mouseClick(banner->jumpWidget(), Qt::LeftButton);
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.first().at(0).toInt(), 1);
    EXPECT_EQ(jumps.first().at(1).toMap(),
              (QVariantMap{{QStringLiteral("link"), QStringLiteral("https://shop.example/spring")}}));
    EXPECT_TRUE(control::tavroRequests().isEmpty());
    EXPECT_TRUE(events(QStringLiteral("fabro_activity_click")).isEmpty());
}

TEST_F(ActivityWidgetTest, SignedOutTheBannerIsASignInPromptThatSendsNoReports)
{
    control::signOut();
    control::clearLoginRecords();
    KFabroActivityWidget *silent = makeBanner(QLatin1String(kModule), QStringLiteral("silent"));
    silent->requestActivityConfig();
    EXPECT_FALSE(silent->isBannerShown()) << "no prompt text, no prompt";

    KFabroActivityWidget *banner = makeBanner();
    banner->setLoginParams({{QStringLiteral("text"), QStringLiteral("Sign in for more pictures")},
                            {QStringLiteral("from"), QStringLiteral("banner")}});
    banner->requestActivityConfig();
    EXPECT_EQ(m_server.requestCount(QLatin1String(kConfigPath)), 0);
    EXPECT_FALSE(KFabroActivityWidget::isQueryRunning());
    ASSERT_TRUE(testsupport::waitUntil([&] { return banner->isBannerShown(); }, 2000));
    EXPECT_EQ(banner->descriptionWidget()->text(), QStringLiteral("Sign in for more pictures"));
    EXPECT_EQ(banner->jumpWidget()->text(), KFabroActivityWidget::tr("to login"));
    testsupport::saveGrab(banner);
    QTest::mouseClick(banner->jumpWidget(), Qt::LeftButton);
    ASSERT_EQ(control::accountLoginRequests().size(), 1);
    EXPECT_EQ(control::accountLoginRequests().first().value(QStringLiteral("from")).toString(),
              QStringLiteral("banner"));
    EXPECT_TRUE(events(QStringLiteral("fabro_activity_display")).isEmpty());
    EXPECT_TRUE(events(QStringLiteral("fabro_activity_click")).isEmpty());
}

TEST_F(ActivityWidgetTest, RequestsOfOneBannerAreAtLeastTwoSecondsApart)
{
    KFabroActivityWidget *banner = makeBanner();
    const struct
    {
        qint64 at;
        int requests;
    } steps[] = {{kNow, 1}, {kNow + 1999, 1}, {kNow + 3999, 2}, {kNow + 1999, 3}};
    for (const auto &step : steps) {
        fabro::detail::setFixedClock(step.at);
        ASSERT_TRUE(queryToTheEnd(banner));
        EXPECT_EQ(m_server.requestCount(QLatin1String(kConfigPath)), step.requests) << step.at - kNow;
    }
    if (testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000))
        testsupport::saveGrab(banner);
}

TEST_F(ActivityWidgetTest, NoRequestWithoutAnHttpsAddressOrWithoutTheCoresResources)
{
    for (const QString &address :
         {QString(),
          m_server.url(kConfigPath).toString().replace(QStringLiteral("https:"), QStringLiteral("http:")),
          QStringLiteral("ftp://127.0.0.1/x")}) {
        setConfigUrl(address);
        KFabroActivityWidget *banner =
            makeBanner(QLatin1String(kModule), QStringLiteral("c") + QString::number(m_widgets.size()));
        banner->requestActivityConfig();
        EXPECT_FALSE(KFabroActivityWidget::isQueryRunning()) << address.toStdString();
    }
    EXPECT_EQ(m_server.requestCount(), 0);

    setConfigUrl(m_server.url(QLatin1String(kConfigPath)).toString());
    publishInitResource(QStringLiteral("0"));
    KFabroActivityWidget *banner = makeBanner();
    ASSERT_TRUE(queryToTheEnd(banner));
    testsupport::processEventsFor(300);
    EXPECT_FALSE(banner->isBannerShown()) << "the core's resources are not ready";
    EXPECT_EQ(banner->descriptionWidget()->text(), QStringLiteral("Spring pictures"));
}

TEST_F(ActivityWidgetTest, TheRetryIntervalFollowsTheRemoteConfiguration)
{
    const struct
    {
        const char *value;
        int interval;
    } cases[] = {{"0", kActivityRetryIntervalMs},
                 {"-5", kActivityRetryIntervalMs},
                 {"x", kActivityRetryIntervalMs},
                 {"1800000", kActivityRetryIntervalMs},
                 {"120000", 120000}};
    qint64 now = kNow;
    for (const auto &c : cases) {
        control::setFabroAppConfigValue(QLatin1String(kModule), QStringLiteral("requestInterval"),
                                        QLatin1String(c.value));
        control::clearFabroAppConfigCache();
        fabro::detail::setFixedClock(now += 5000);
        KFabroActivityWidget *banner = makeBanner(QLatin1String(kModule), QString::fromLatin1(c.value));
        banner->start();
        EXPECT_TRUE(testsupport::waitUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, 5000));
        const int before = banner->retryTimerRef().interval();
        EXPECT_EQ(before, kActivityRetryIntervalMs);
        banner->retryNow();
        EXPECT_EQ(banner->retryTimerRef().interval(), c.interval) << c.value;
        EXPECT_TRUE(banner->retryTimerRef().isActive());
        if (testsupport::waitUntil([&] { return banner->isBannerShown(); }, 5000))
            testsupport::saveGrab(banner, QLatin1String(c.value));
    }
}

// The embedding code connects to the signals and slots by name.
TEST(ActivityWidgetMetaObject, TheBannerDeclaresItsSignalsAndSlots)
{
    expectMetaClassRow({&KFabroActivityWidget::staticMetaObject,
                        "KFabroActivityWidget",
                        "QWidget",
                        {{MetaSignal, MetaPublic, "sigClickJump(int,QVariantMap)", "jumpType,jumpParam"},
                         {MetaSignal, MetaPublic, "sigClickClose()", ""},
                         {MetaSignal, MetaPublic, "sigShow()", ""},
                         {MetaSignal, MetaPublic, "sigHide()", ""},
                         {MetaSignal, MetaPublic, "sigResize(QSize)", "size"},
                         {MetaSlot, MetaPrivate, "onClickJump()", ""},
                         {MetaSlot, MetaPrivate, "onClickClose()", ""},
                         {MetaSlot, MetaPrivate, "onClickText()", ""},
                         {MetaSlot, MetaPrivate, "queryActivityConfig()", ""},
                         {MetaSlot, MetaPrivate, "onSkinChanged()", ""},
                         {MetaSlot, MetaPrivate, "onRetryQuery()", ""}}});
}

} // namespace
