#include "jsapitestsupport.h"

#include "kfabroresourcepaths.h"

#include <kxwebviewjscontext.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

class InsertTest : public JsApiTest
{
protected:
    QString lastPush(const QString &name) const
    {
        const auto pushes = m_transport.pushes();
        for (int i = pushes.size() - 1; i >= 0; --i) {
            if (pushes.at(i).name == name)
                return pushes.at(i).text;
        }
        return QString();
    }
    QString writeFile(const QString &path, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

TEST_F(InsertTest, BadRequestsAreAnsweredWithTheirError)
{
    const struct
    {
        QVariantMap params;
        const char *message;
    } cases[] = {
        {{}, "input json empty"},
        {{{QStringLiteral("resInfo"), QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}}},
         "input json invalid. no restype."},
        {{{QStringLiteral("resType"), QStringLiteral("pictures")}}, "input json invalid. no id."},
        {{{QStringLiteral("resType"), QStringLiteral("nosuchtype")},
          {QStringLiteral("resInfo"), QVariantMap{{QStringLiteral("id"), QStringLiteral("1")}}}},
         "input json invalid: param is wrong."},
    };
    for (const auto &c : cases) {
        const QJsonObject reply = call(QStringLiteral("insertOnlineResource"), c.params);
        EXPECT_EQ(reply.value(QStringLiteral("callstatus")).toString(), QStringLiteral("error")) << c.message;
        EXPECT_EQ(reply.value(QStringLiteral("errormsg")).toString(), QLatin1String(c.message));
    }
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

TEST_F(InsertTest, FileChecksumsAnswerLaterAndOnlyInsideTheResourceFolders)
{
    const QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString inside =
        writeFile(getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/a.ttf"), bytes);
    const QString outside = writeFile(m_root.path() + QStringLiteral("/elsewhere/a.ttf"), bytes);

    const QJsonObject missing =
        call(QStringLiteral("fileExistWithMD5"), {{QStringLiteral("filePath"), inside}});
    EXPECT_EQ(missing.value(QStringLiteral("errormsg")).toString(),
              QStringLiteral("input json invalid. no filePath or md5"));

    const struct
    {
        QString path;
        QString md5;
        bool exist;
    } cases[] = {{inside, md5.toUpper(), true},
                 {inside, QStringLiteral("00"), false},
                 {outside, md5, false},
                 {getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/../1/a.ttf"), md5, true},
                 {getTemplatesDir() + QStringLiteral("/fabroresourceshop/fonts/1/missing.ttf"), md5, false}};
    for (const auto &c : cases) {
        const QJsonObject reply =
            call(QStringLiteral("fileExistWithMD5"),
                 {{QStringLiteral("filePath"), c.path}, {QStringLiteral("md5"), c.md5}});
        EXPECT_EQ(reply.value(QStringLiteral("exist")).toBool(), c.exist) << c.path.toStdString();
        EXPECT_EQ(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("exist")).toBool(),
                  c.exist);
    }
}

TEST_F(InsertTest, AStoredContextGetsTheOutcomeAndAnUnreadableOneFallsBackToThePush)
{
    const QString id = m_transport.call(&m_runner, QStringLiteral("getConfig"), {}, QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 0; }));
    KxWebViewJSContext stored(
        QStringLiteral("{\"callId\":\"%1\",\"method\":\"insertOnlineResource\"}").arg(id));
    m_api->onPublishApplyResult({QStringLiteral("pictures"),
                                 QStringLiteral("7"),
                                 {{QStringLiteral("jsContextJsonIn"), stored.toText()}},
                                 0,
                                 {}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_transport.replyCount(id) > 1; }));
    EXPECT_TRUE(lastPush(QStringLiteral("onPublishApplyResult")).isEmpty());

    m_api->onPublishApplyResult({QStringLiteral("pictures"),
                                 QStringLiteral("7"),
                                 {{QStringLiteral("jsContextJsonIn"), QStringLiteral("not a context")}},
                                 5,
                                 {}});
    const QJsonObject pushed =
        QJsonDocument::fromJson(lastPush(QStringLiteral("onPublishApplyResult")).toUtf8())
            .object()
            .value(QStringLiteral("result"))
            .toObject();
    EXPECT_EQ(pushed.value(QStringLiteral("status")).toBool(true), false);
    EXPECT_EQ(pushed.value(QStringLiteral("errorCode")).toInt(), 5);
    EXPECT_EQ(pushed.value(QStringLiteral("id")).toString(), QStringLiteral("7"));
}

TEST_F(InsertTest, ProgressOfAnUnknownIdIsIgnoredAndCancelOfItDoesNothing)
{
    m_api->onUpdateResDownloadProgress(QStringLiteral("pictures9"), 50);
    m_api->cancelDownload(QStringLiteral("pictures9"));
    EXPECT_TRUE(m_transport.pushes().isEmpty());
}

} // namespace
