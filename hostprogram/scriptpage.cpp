#include "scriptpage.h"

#include "eventloopwait.h"

#include <kxcommonjsapi.h>
#include <kxwebviewcontainer.h>
#include <kxwebviewjscontext.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSet>
#include <QTimer>

namespace {

const char kPage[] = "qrc:/kfabrohost/scriptpage.html";
// The page's calls (pages/scriptpage.js).
const int kPageCalls = 2;

class TranscribedContainer : public KxWebViewContainer
{
public:
    explicit TranscribedContainer(TranscriptPrinter &out) : m_out(out)
    {
        connect(this, &KxWebViewContainer::callDelivered, this, [this](const QString &text) {
            const QJsonObject call = QJsonDocument::fromJson(text.toUtf8()).object();
            m_methods.insert(call.value(QStringLiteral("callId")).toString(),
                             call.value(QStringLiteral("method")).toString());
            m_out.line(QStringLiteral("call   ") + text);
        });
    }
    void publishReply(const QString &callId, const QString &replyText) override
    {
        m_out.line(QStringLiteral("answer ") + m_methods.value(callId) + QStringLiteral(": ") + replyText);
        m_answered.insert(callId);
        KxWebViewContainer::publishReply(callId, replyText);
    }
    void pushToPage(const QString &name, const QString &text, bool raw) override
    {
        m_out.line(QStringLiteral("push   ") + name + QStringLiteral(": ") + text);
        KxWebViewContainer::pushToPage(name, text, raw);
    }
    int answered() const { return m_answered.size(); }

private:
    TranscriptPrinter &m_out;
    QHash<QString, QString> m_methods;
    QSet<QString> m_answered;
};

} // namespace

bool ScriptPageSession::run(int timeoutMs)
{
    // The page is a resource of this static library: registered by hand.
    Q_INIT_RESOURCE(pages);
    m_out.step(QStringLiteral("The page %1 calls the script interface (platform %2)")
                   .arg(QString::fromLatin1(kPage), QGuiApplication::platformName()));
    TranscribedContainer container(m_out);
    auto *api = new vmolite::KxCommonJsApi(container.runner(), &container);
    container.runner()->setJsObject(api);
    // Offscreen there is no OpenGL for the view to draw with: the page runs unshown.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        container.resize(800, 600);
        container.show();
    }
    container.createBrowser(QString::fromLatin1(kPage), 1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
    const bool done = runEventsUntil([&] { return container.answered() >= kPageCalls; }, timeoutMs);
    delete api;
    return m_out.check(done, QStringLiteral("every call of the page was answered"));
}
