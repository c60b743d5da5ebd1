/*
 * Checks the rule that decides by address whether a page is accepted. One test pins the origin
 * string taken from a URL, one the https origins read from the settings, and one the local files
 * inside the module folders. The fixture builds real folders, files and links on disk, because
 * file pages are judged by where their path really leads. The rule is called through static
 * functions, so what a test sets there has to be undone in teardown.
 */
#include <gtest/gtest.h>

#include "testsupport.h"
#include "webviewtestpage.h"

#include <krt/krt.h>
#include <kxwebvieworiginrule.h>

#include <QDir>
#include <QFile>

namespace {

class WebViewOriginRuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests expect this folder to count as the module folder while setModuleFolders has
        // not been called.
        addons = QDir(krt::dirs::frameworks()).filePath("addons");
        outside = QDir(root.path()).filePath("outside");
        ASSERT_TRUE(QDir().mkpath(addons + "/kfabro/web"));
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(write(addons + "/kfabro/web/page.html"));
        ASSERT_TRUE(write(outside + "/page.html"));
        // QFile::link takes the target first and the link's own name second, so both links lie
        // inside addons and lead out of it.
        ASSERT_TRUE(QFile::link(outside + "/page.html", addons + "/kfabro/web/link.html"));
        ASSERT_TRUE(QFile::link(outside, addons + "/kfabro/linkedfolder"));
        // A folder whose name only begins like the module's.
        ASSERT_TRUE(QDir().mkpath(addons + "x"));
        ASSERT_TRUE(write(addons + "x/page.html"));
    }
    // The module folders are set through a static call and belong to no fixture member. Without
    // this reset, the list set by the file test would still hold in the next one.
    void TearDown() override { KxWebViewOriginRule::setModuleFolders({}); }

    static bool write(const QString &path)
    {
        QFile file(path);
        // A failed open ends the expression before the write, and a failed write returns -1. The
        // file closes when it goes out of scope, so the page is on disk once this returns.
        return file.open(QIODevice::WriteOnly) && file.write("<html></html>") > 0;
    }

    testsupport::TemporaryRoot root;
    QString addons;
    QString outside;
};

TEST_F(WebViewOriginRuleTest, OriginsAreWrittenAsPagesSeeThem)
{
    // The host is lower-cased and put in its ASCII form, and path, query and fragment are dropped.
    // A port stays only if it is not the scheme's default: 443 goes for https, 8443 stays. File
    // and qrc addresses keep the scheme alone, and an empty address gives an empty origin.
    const QList<QPair<QString, QString>> cases{
        {"https://Example.COM/a/b?c#d", "https://example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"https://example.com:8443/x", "https://example.com:8443"},
        {"https://bücher.example/", "https://xn--bcher-kva.example"},
        {"http://example.com:80/", "http://example.com"},
        {"file:///tmp/a.html", "file://"},
        {"qrc:/pages/a.html", "qrc://"},
        {"", ""},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(KxWebViewOriginRule::originOf(QUrl(entry.first)), entry.second) << entry.first.toStdString();
}

TEST_F(WebViewOriginRuleTest, OnlyListedHttpsOriginsAreAllowedAndNoneIsBuiltIn)
{
    // This has to come before the setting is written: with no entry, even a plain https page is
    // refused.
    EXPECT_TRUE(KxWebViewOriginRule::allowedHttpsOrigins().isEmpty());
    EXPECT_FALSE(KxWebViewOriginRule::isAllowed(QUrl("https://example.com/")));

    // Seven entries go in and two come out. The second shows that blanks around an entry, capitals
    // in the host and a lone trailing slash do no harm.
    webviewtest::setAllowedOrigins(
        "https://example.com, https://PAGES.example.org:8443/ ,http://plain.example,"
        "https://with.path.example/page, https://user@userinfo.example, https://query.example/?a=1, garbage");
    EXPECT_EQ(KxWebViewOriginRule::allowedHttpsOrigins(),
              (QStringList{"https://example.com", "https://pages.example.org:8443"}));
    // The qrc page passes without being listed, while data: and about:blank pages do not.
    const QList<QPair<QString, bool>> cases{
        {"https://example.com/any/page.html?x=1", true},
        {"https://example.com:443/", true},
        {"https://pages.example.org:8443/a", true},
        {"https://pages.example.org/a", false},       // another port
        {"https://sub.example.com/", false},          // another host
        {"https://example.com.evil.test/", false},    // a host that only begins so
        {"http://example.com/", false},               // not https
        {"http://plain.example/", false},             // listed, but no https origin
        {"https://with.path.example/page", false},    // an entry with a path is left out
        {"https://userinfo.example/", false},
        {"https://query.example/", false},
        {"ftp://example.com/", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"qrc:/khost/webview/error.html", true},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(KxWebViewOriginRule::isAllowed(QUrl(entry.first)), entry.second) << entry.first.toStdString();
}

TEST_F(WebViewOriginRuleTest, FilePagesCountByTheirRealPathInsideTheModuleFolders)
{
    // In the fifth path the three steps up lead from web past kfabro and addons, so it ends
    // outside although its text begins with the module folder.
    const QList<QPair<QString, bool>> cases{
        {addons + "/kfabro/web/page.html", true},
        {addons + "/kfabro/web/../web/page.html", true},
        {addons + "/kfabro/web/link.html", false},        // a link to a file outside
        {addons + "/kfabro/linkedfolder/page.html", false}, // through a linked folder
        {addons + "/kfabro/web/../../../outside/page.html", false},
        {outside + "/page.html", false},
        {addons + "x/page.html", false},                  // a sibling that begins alike
        {addons + "/kfabro/web/missing.html", false},     // no such file
    };
    for (const auto &entry : cases)
        EXPECT_EQ(KxWebViewOriginRule::isAllowed(QUrl::fromLocalFile(entry.first)), entry.second)
            << entry.first.toStdString();
    // The path is the one accepted above; the host name alone makes the address fail.
    EXPECT_FALSE(KxWebViewOriginRule::isAllowed(QUrl("file://remotehost" + addons + "/kfabro/web/page.html")));

    // Other module folders replace the default.
    KxWebViewOriginRule::setModuleFolders({outside});
    EXPECT_TRUE(KxWebViewOriginRule::isAllowed(QUrl::fromLocalFile(outside + "/page.html")));
    // The link was refused before. It still lies under addons, but its target is in the folder
    // that now counts.
    EXPECT_TRUE(KxWebViewOriginRule::isAllowed(QUrl::fromLocalFile(addons + "/kfabro/web/link.html")));
    EXPECT_FALSE(KxWebViewOriginRule::isAllowed(QUrl::fromLocalFile(addons + "/kfabro/web/page.html")));
}

} // namespace
