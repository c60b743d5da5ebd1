// The one object the page's channel carries, and the page of the host's view.
//
// Qt WebChannel shows a page every public slot, signal and property of a
// registered object, so the channel holds only this relay: one invokable
// `call` (a message of the page side, JSON text) and one signal `toPage`
// (kind, name, text) that carries replies and pushes as data. It knows nothing
// of the bridge; the container reads the messages.
#pragma once

#include <QObject>
#include <QString>
#include <QWebEnginePage>

#include <functional>

class KxWebViewRelay : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<void(const QString &)>;
    explicit KxWebViewRelay(Receiver receiver, QObject *parent = nullptr);

    Q_INVOKABLE void call(const QString &message);

signals:
    // kind: "reply" (name: the call's id, text: the reply object's JSON),
    // "push" (name: page function or event, text: JSON), "rawpush" (text as is).
    void toPage(const QString &kind, const QString &name, const QString &text);

private:
    Receiver m_receiver;
};

class KxWebViewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    // Each main-frame navigation as it starts (redirects included).
    using NavigationObserver = std::function<void(const QUrl &, NavigationType)>;
    KxWebViewPage(QWebEngineProfile *profile, NavigationObserver observer, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // The view trusts the authorities the host's own TLS configuration trusts.
    bool certificateError(const QWebEngineCertificateError &error) override;

private:
    NavigationObserver m_observer;
};
