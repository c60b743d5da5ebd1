/*
 * Runs a page in a web view against the add-on's script object and judges the session by the
 * traffic through the container. TranscribedContainer prints calls, replies and pushes, and
 * remembers which calls were answered and which pushes went out before handing them to the base
 * class. The run prepares storage and skin first, then opens the page and handles events until
 * both sets hold what is expected or the time is up.
 */
#include "scriptpage.h"

#include "eventloopwait.h"

#include <kfabrocommonjsapi.h>

#include <khost/control.h>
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
// The page's calls (pages/scriptpage.js) and the push it waits for.
const int kPageCalls = 8;
const char kAccountStatePush[] = "onAccountState";

// What the page finds: two entries of its local storage, and a skin whose
// theme has the panel's background (the text's colour is the page's own).
void prepareHost(const QString &storagePath)
{
    khost::control::seedWebStorage(storagePath, {{QStringLiteral("greeting"), QStringLiteral("hello"), QStringLiteral("1")},
                                                 {QStringLiteral("theme"), QStringLiteral("dark"), QStringLiteral("2")}});
    khost::control::setSkinName(QStringLiteral("dark"));
    khost::control::setSkinThemeValue(QStringLiteral("panel"), QStringLiteral("background"), QStringLiteral("#2b579a"));
}

class TranscribedContainer : public KxWebViewContainer
{
public:
    explicit TranscribedContainer(TranscriptPrinter &out) : m_out(out)
    {
        // A reply carries the call's id but not its method, so the pair is noted here for
        // publishReply to name the method in its line.
        connect(this, &KxWebViewContainer::callDelivered, this, [this](const QString &text) {
            const QJsonObject call = QJsonDocument::fromJson(text.toUtf8()).object();
            m_methods.insert(call.value(QStringLiteral("callId")).toString(),
                             call.value(QStringLiteral("method")).toString());
            m_out.line(QStringLiteral("call   ") + text);
        });
    }
    void publishReply(const QString &callId, const QString &replyText) override
    {
        // An id that was not noted gives an empty method name here, and the reply is still printed
        // and counted.
        m_out.line(QStringLiteral("answer ") + m_methods.value(callId) + QStringLiteral(": ") + replyText);
        // A set, so a second reply to the same id does not raise the count that ends the wait.
        m_answered.insert(callId);
        KxWebViewContainer::publishReply(callId, replyText);
    }
    void pushToPage(const QString &name, const QString &text, bool raw) override
    {
        m_out.line(QStringLiteral("push   ") + name + QStringLiteral(": ") + text);
        m_pushes.insert(name);
        KxWebViewContainer::pushToPage(name, text, raw);
    }
    int answered() const { return m_answered.size(); }
    bool pushed(const QString &name) const { return m_pushes.contains(name); }

private:
    TranscriptPrinter &m_out;
    QHash<QString, QString> m_methods;
    QSet<QString> m_answered;
    QSet<QString> m_pushes;
};

} // namespace

bool ScriptPageSession::run(int timeoutMs)
{
    // The page is a resource of this static library: registered by hand.
    Q_INIT_RESOURCE(pages);
    m_out.step(QStringLiteral("The page %1 calls the script interface (platform %2)")
                   .arg(QString::fromLatin1(kPage), QGuiApplication::platformName()));
    TranscribedContainer container(m_out);
    // Built on the container's runner and the container, so it is deleted below while both still
    // exist.
    auto *api = new KFabroCommonJsApi(container.runner(), &container);
    container.runner()->setJsObject(api);
    api->init();
    // The storage path is asked of the script object after its init, and the entries are in place
    // before the page opens and reads them.
    prepareHost(api->localStoragePath());
    // Offscreen there is no OpenGL for the view to draw with: the page runs unshown.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        container.resize(800, 600);
        container.show();
    }
    container.createBrowser(QString::fromLatin1(kPage), 1, 1, QNetworkProxy::applicationProxy(), QString(), QString());
    // Both conditions must hold: with all eight answers but no account push, or with the push and
    // seven answers, the wait goes on until the time-out.
    const bool done = runEventsUntil(
        [&] { return container.answered() >= kPageCalls && container.pushed(QLatin1String(kAccountStatePush)); },
        timeoutMs);
    delete api;
    // A time-out is not handled apart: it leaves done false, which is printed as a failed check
    // and returned to the caller.
    return m_out.check(done, QStringLiteral("every call of the page was answered and the account's state pushed"));
}
