#include "hostsession.h"

#include <kcoreapplication.h>
#include <kplatform/control.h>

khost::control::AccountUser HostSession::account()
{
    khost::control::AccountUser user;
    user.userId = QStringLiteral("1000001");
    user.nickName = QStringLiteral("Demo User");
    return user;
}

HostSession::HostSession()
{
    kplatform::control::setCurrentProcessImage(u"zolq.exe", SuiteApplications::hostExePath().toStdU16String());
    m_core = std::make_unique<KCoreApplication>();
    // The suite's cloud client is the suite's, there before its add-ons: made
    // here, its library is one of the host's own. Made first by the add-on in
    // a process that had not loaded that library, it would stay a child of
    // the application after the unload had taken its code away with the
    // add-on, and the session's end would crash on it.
    m_core->getCloudSvrProxy();
    khost::control::signIn(account());
    m_programs = std::make_unique<SuiteApplications>();
    m_zolqInbox = std::make_unique<CopyDataInbox>(m_programs->zolq());
    m_taskPane = std::make_unique<TaskPane>(*m_zolqInbox);
    m_page = std::make_unique<PageClient>(*m_zolqInbox);
}

HostSession::~HostSession()
{
    m_page.reset();
    m_taskPane.reset();
    m_zolqInbox.reset();
    m_programs.reset();
    khost::control::signOut();
    m_core.reset();
    kplatform::control::setCurrentProcessImage(std::u16string(), std::u16string());
    // The desktop session ends with its host: what is left on the clipboard
    // (the last copy, or what the add-on's flush rendered) is freed with it.
    kplatform::control::resetSession();
}
