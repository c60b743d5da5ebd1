// The loopback world of the user-resource tests: the tools endpoint (the
// cloud upload API), a transfer host of its own (another host: "localhost"),
// the object storage with its token service, and the resource library, all
// over https; the host's cloud-documents stand-in with a signed-in user.
#pragma once

#include "testcrypto.h"
#include "testhttpserver.h"
#include "testsupport.h"

#include <kfabroresourceugcservice.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <ksettings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace ugctest {

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::TestHttpServer;

// The group is opened on a fresh settings object for each call, and sync() writes the value out
// before the code under test looks for it.
inline void setCommonSetting(const QString &key, const QString &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
    settings.sync();
}

// A body that is no JSON, or whose top level is an array, gives an empty object, so a test sees
// missing keys and not a parse failure.
inline QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// The upload path serves two methods and therefore goes through a handler; the token, add, delete
// and del paths get one fixed response each.
inline const char *const kUploadPath = "/api/cloud/v1/upload";
inline const char *const kDeletePath = "/api/cloud/v1/delete_file";
inline const char *const kFileUrlPath = "/api/cloud/v1/file_url";
inline const char *const kTokenPath = "/v3.php/api/pelvo/jy3/token/";
inline const char *const kAddPath = "/user_collect/v2/add";
inline const char *const kDelPath = "/user_collect/v1/del";

// start() brings up the four servers, points the settings at them and gives each a good answer. A
// test then replaces single answers and reads back what arrived through uploadRequests(),
// commits() and objectPuts().
class UgcWorld
{
public:
    TestHttpServer tools{TestHttpServer::Tls::Trusted};
    TestHttpServer transfer{TestHttpServer::Tls::Trusted};
    TestHttpServer objects{TestHttpServer::Tls::Trusted};
    TestHttpServer library{TestHttpServer::Tls::Trusted};

    // The address of the transfer host as the upload reply names it.
    QString transferUrl() const
    {
        QUrl url = transfer.url(QStringLiteral("/put"));
        url.setHost(QStringLiteral("localhost"));
        return url.toString();
    }

    // The servers run before the settings are written, as the settings hold their addresses. A
    // failed ASSERT leaves this function but not the calling test, which has to check for fatal
    // failures itself. Answers set before this call are replaced by the defaults below.
    void start()
    {
        testsupport::trustTestAuthority();
        ASSERT_TRUE(tools.start());
        ASSERT_TRUE(transfer.start());
        ASSERT_TRUE(objects.start());
        ASSERT_TRUE(library.start());
        setCommonSetting(QStringLiteral("toolsApiBaseUrl"), tools.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("commonApiBaseUrl"), library.url(QStringLiteral("/")).toString());
        // Token service and object storage share one server and so one request log, which is why
        // objectPuts() filters by method.
        setCommonSetting(QStringLiteral("jy3ApiHost"), objects.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3Endpoint"), objects.url(QStringLiteral("/")).toString());
        setCommonSetting(QStringLiteral("jy3SignSecret"), QStringLiteral("test-secret"));
        // The account's cookie goes to the service's hosts: the tools and the library, not "localhost".
        setCommonSetting(QStringLiteral("accountCookieHosts"), QStringLiteral("127.0.0.1"));
        answerUploadRequest();
        answerCommit(QStringLiteral("9001"));
        // The transfer host gives this answer whatever the path or method.
        transfer.setHandler([](const HttpRequest &) {
            return HttpResponse::json({{QStringLiteral("newfilename"), QStringLiteral("server-sha1")}});
        });
        objects.setResponse(QLatin1String(kTokenPath),
                            HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")},
                                                {QStringLiteral("data"),
                                                 QJsonObject{{QStringLiteral("authorization"), QStringLiteral("JYS k:s")},
                                                             {QStringLiteral("date"), QStringLiteral("Mon, 01 Jan 2024 00:00:00 GMT")}}}}));
        objects.setHandler([](const HttpRequest &) { return HttpResponse::text(""); });
        library.setResponse(QLatin1String(kAddPath), addReply(42, QStringLiteral("c42")));
        library.setResponse(QLatin1String(kDelPath), HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")}}));
        // The handler set by install() answers 404 for this path, so the delete reply depends on
        // fixed responses coming before the handler.
        tools.setResponse(QLatin1String(kDeletePath), HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")}}));
    }

    static HttpResponse uploadReply(const QJsonObject &data)
    {
        return HttpResponse::json({{QStringLiteral("result"), QStringLiteral("ok")}, {QStringLiteral("data"), data}});
    }
    // "X-Part" is a JSON number beside the text of "X-Sign", so the client meets header values of
    // both types.
    QJsonObject uploadData() const
    {
        return {{QStringLiteral("url"), transferUrl()},
                {QStringLiteral("headers"), QJsonObject{{QStringLiteral("X-Sign"), QStringLiteral("s1")},
                                                       {QStringLiteral("X-Part"), 3}}},
                {QStringLiteral("parentid"), 77},
                {QStringLiteral("extra"), QStringLiteral("kept")}};
    }
    // The id travels as a JSON number: "9001" becomes 9001. An empty id becomes 0, which
    // readCommitReply() reports as no id.
    static HttpResponse commitReply(const QString &id)
    {
        return HttpResponse::json(
            {{QStringLiteral("result"), QStringLiteral("ok")},
             {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), id.isEmpty() ? QJsonValue(0) : QJsonValue(id.toLongLong())}}}});
    }
    static HttpResponse addReply(int id, const QString &collectId)
    {
        return HttpResponse::json(
            {{QStringLiteral("result"), QStringLiteral("ok")},
             {QStringLiteral("data"),
              QJsonObject{{QStringLiteral("list"),
                           QJsonArray{QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("collect_id"), collectId}}}}}}});
    }

    // The tools endpoint answers PUT (the upload request) and POST (the commit) on one path.
    void answerUploadRequest(const HttpResponse &response) { m_uploadRequest = response; install(); }
    // The default data names the transfer host's address, so start() calls this after that server
    // is up.
    void answerUploadRequest() { answerUploadRequest(uploadReply(uploadData())); }
    void answerCommit(const QString &id) { answerCommit(commitReply(id)); }
    // Replacing one of the two replies keeps the other, because install() builds the handler from
    // both members.
    void answerCommit(const HttpResponse &response) { m_commit = response; install(); }

    QList<HttpRequest> uploadRequests() const { return byMethod(QLatin1String(kUploadPath), "PUT"); }
    QList<HttpRequest> commits() const { return byMethod(QLatin1String(kUploadPath), "POST"); }
    QList<HttpRequest> objectPuts() const
    {
        QList<HttpRequest> puts;
        for (const HttpRequest &request : objects.requests())
            if (request.method == "PUT")
                puts.append(request);
        return puts;
    }

private:
    // Looks at the tools server alone; requests to the other three servers do not appear here.
    QList<HttpRequest> byMethod(const QString &path, const QByteArray &method) const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &request : tools.requests(path))
            if (request.method == method)
                found.append(request);
        return found;
    }
    // The handler holds copies of both replies, so a change to the members takes effect only
    // through another install().
    void install()
    {
        const HttpResponse request = m_uploadRequest;
        const HttpResponse commit = m_commit;
        tools.setHandler([request, commit](const HttpRequest &r) {
            // On the upload path any method other than PUT gets the commit reply; a path that is
            // not the upload path gets a 404.
            if (r.path() == QLatin1String(kUploadPath))
                return r.method == "PUT" ? request : commit;
            return HttpResponse::text("not here", 404);
        });
    }
    // Default-built until set: the first install() within start() still carries an empty commit
    // reply, which the next call replaces.
    HttpResponse m_uploadRequest;
    HttpResponse m_commit;
};

} // namespace ugctest
