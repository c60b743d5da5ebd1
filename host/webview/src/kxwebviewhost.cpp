/*
 * Keeps the process-wide list of web view containers filed under a flag. Entries whose container
 * has become null are skipped on lookup and dropped at the next registration.
 */
#include <kxwebviewcontainer.h>
#include <kxwebviewhost.h>

#include <algorithm>

KxWebViewHost *KxWebViewHost::instance()
{
    static KxWebViewHost host; // the host library's own, for the process
    return &host;
}

void KxWebViewHost::addInstance(const QString &flag, KxWebViewContainer *container, const QString &text)
{
    if (!container)
        return;
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](const Entry &entry) { return !entry.container; }),
                    m_entries.end());
    // Registering the same pair again keeps the first text; a container may appear under several
    // flags.
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.flag == flag && entry.container == container)
            return;
    }
    m_entries.append({flag, container, text});
}

QList<KxWebViewContainer *> KxWebViewHost::instances(const QString &flag) const
{
    QList<KxWebViewContainer *> containers;
    for (const Entry &entry : m_entries) {
        if (entry.flag == flag && entry.container)
            containers.append(entry.container.data());
    }
    return containers;
}
