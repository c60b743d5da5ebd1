#include "kxwebviewrelay.h"

#include <QSslCertificate>
#include <QSslError>
#include <QWebEngineCertificateError>

KxWebViewRelay::KxWebViewRelay(Receiver receiver, QObject *parent) : QObject(parent), m_receiver(std::move(receiver))
{
}

void KxWebViewRelay::call(const QString &message)
{
    if (m_receiver)
        m_receiver(message);
}

KxWebViewPage::KxWebViewPage(QWebEngineProfile *profile, NavigationObserver observer, QObject *parent)
    : QWebEnginePage(profile, parent), m_observer(std::move(observer))
{
}

bool KxWebViewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isMainFrame && m_observer)
        m_observer(url, type);
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

bool KxWebViewPage::certificateError(const QWebEngineCertificateError &error)
{
    // Chromium checks against its own store; a chain it does not know is
    // accepted only when it verifies, host name included, against the
    // authorities of the host's default TLS configuration. Any other fault
    // (expired, wrong name, revoked, weak) stays fatal.
    if (error.error() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    QList<QSslCertificate> chain = error.certificateChain();
    // The root is looked up in that configuration, never taken from the server.
    while (chain.size() > 1 && chain.last().isSelfSigned())
        chain.removeLast();
    if (chain.isEmpty())
        return false;
    return QSslCertificate::verify(chain, error.url().host()).isEmpty();
}
