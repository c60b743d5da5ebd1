/*
 * Drives the add-on module through one life and prints a verdict on each stage. Starting loads the
 * module, sends it the start request and then looks for the signs that it came up: its window, its
 * registered preloader, the task pane's notice and a page message. Stopping unloads the module and
 * checks that its preloader is no longer registered. Both report through the shared transcript and
 * return whether their checks held.
 */
#include "addonlifecycle.h"

#include "eventloopwait.h"
#include "hostdriver.h"

#include <kpluginmanager.h>

#include <QDir>

namespace {

// The add-on's plug-in preloader, as sibling plug-ins find it.
QObject *registeredPreloader()
{
    return KPluginManager::getPluginInstanceObject(QStringLiteral("FabroPluginLoader"));
}

} // namespace

AddOnLifecycle::AddOnLifecycle(HostSession &session, ModuleLoader &loader, TranscriptPrinter &out)
    : m_session(session), m_loader(loader), m_out(out)
{
}

bool AddOnLifecycle::start(const QString &modulePath)
{
    m_out.step(QStringLiteral("The suite starts the clipboard add-on"));
    m_out.line(QStringLiteral("module: ") + QDir::toNativeSeparators(modulePath));
    QString error;
    if (!m_loader.load(modulePath, &error)) {
        m_out.missing(error);
        return false;
    }
    const QString commandLine = ModuleLoader::commandLine(SuiteApplications::hostExePath(), kStartRequest);
    // Taken before the entry call, so that a page message sent during the call itself is still
    // counted as an answer.
    const int pageFrom = m_session.page().messageCount();
    const int result = m_loader.acceptHostMessage(commandLine);
    m_out.line(QStringLiteral("AcceptHostMessage(%1) returned %2").arg(commandLine).arg(result));
    bool ok = m_out.check(result == 100, QStringLiteral("the entry answers 100"));
    // Without the listener window the remaining checks are skipped. A wrong return value above
    // does not end the start; it only makes the final result false.
    if (!PageClient::listenerWindow()) {
        m_out.missing(QStringLiteral("no listener window \"FabroClipboardWnd\" after the entry call"));
        return false;
    }
    m_out.pass(QStringLiteral("the add-on's listener window \"FabroClipboardWnd\" is there"));
    const bool preloader = m_out.check(
        registeredPreloader() != nullptr,
        QStringLiteral("sibling plug-ins find the plug-in preloader \"FabroPluginLoader\""));
    ok = preloader && ok;
    // The notice may arrive after the entry call has returned, so events are run until it is there
    // or the time is up.
    if (runEventsUntil([&] { return m_session.taskPane().startUpCount() > 0; }, HostDriver::kAnswerTimeoutMs)) {
        m_out.pass(QStringLiteral("the task pane of zolq.exe was told \"startUp\""));
    } else {
        m_out.missing(QStringLiteral("the task pane was not told \"startUp\""));
        ok = false;
    }
    HostDriver driver(m_session, m_out);
    if (driver.waitForEnabled(pageFrom)) {
        m_out.pass(QStringLiteral("the page learnt that the clipboard history is on (message 54)"));
    } else {
        m_out.missing(QStringLiteral("no page message 54 {\"multiClipEnable\": true}"));
        ok = false;
    }
    return ok;
}

bool AddOnLifecycle::stop()
{
    m_out.step(QStringLiteral("The suite quits and unloads the add-on"));
    QString detail;
    switch (m_loader.unload(&detail)) {
    case ModuleLoader::UnloadResult::NotLoaded:
        m_out.line(QStringLiteral("no module was loaded"));
        // Nothing to unload counts as success, so stop() can follow a load that failed.
        return true;
    case ModuleLoader::UnloadResult::Unloaded:
        m_out.pass(QStringLiteral("dlclose let the module go: nothing pins it"));
        // Its class's code is gone: an object of it left registered would crash its callers.
        return m_out.check(registeredPreloader() == nullptr,
                           QStringLiteral("the plug-in preloader went with the module"));
    case ModuleLoader::UnloadResult::StillLoaded:
        m_out.fail(QStringLiteral("the module stayed loaded after dlclose: ") + detail);
        return false;
    case ModuleLoader::UnloadResult::CloseFailed:
        m_out.fail(QStringLiteral("dlclose failed: ") + detail);
        return false;
    }
    // Reached only by a value outside the four cases, which counts as failure.
    return false;
}
