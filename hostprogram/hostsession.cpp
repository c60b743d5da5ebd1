#include "hostsession.h"

#include <kcoreapplication.h>

khost::control::AccountUser HostSession::account()
{
    khost::control::AccountUser user;
    user.userId = QStringLiteral("1000001");
    user.nickName = QStringLiteral("Demo User");
    return user;
}

HostSession::HostSession()
{
    m_core = std::make_unique<KCoreApplication>();
    khost::control::signIn(account());
    m_programs = std::make_unique<SuiteApplications>();
    m_taskPane = std::make_unique<TaskPane>(m_programs->zolq());
    m_page = std::make_unique<PageClient>(m_programs->zolq());
}

HostSession::~HostSession()
{
    m_page.reset();
    m_taskPane.reset();
    m_programs.reset();
    khost::control::signOut();
    m_core.reset();
}
