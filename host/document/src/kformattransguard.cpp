/*
 * Groups document changes into undo steps through nested levels. A started guard that reaches its
 * destructor without a commit rolls its changes back; commit hands them to the document instead.
 * The static guard is one process-wide object that holds an outer level open from begin to end, so
 * guards committed meanwhile only lower the level count.
 */
#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control/document.h>
#include <kxdocument.h>

KFormatTransGuard::KFormatTransGuard(KCoreApplication *app, const QString &stepName, bool autoStart)
    : m_app(app), m_name(stepName)
{
    if (autoStart)
        start();
}

KFormatTransGuard::KFormatTransGuard(IKApplication *app, const QString &stepName, bool autoStart)
    : KFormatTransGuard(app ? KCoreApplication::instance() : nullptr, stepName, autoStart)
{}

// Commit clears m_started, so only a guard that was started and not committed rolls back here.
KFormatTransGuard::~KFormatTransGuard()
{
    if (m_started && m_document)
        m_document->rollbackStep(m_mark);
}

bool KFormatTransGuard::start()
{
    if (m_started)
        return true;
    KxDocument *document = m_app ? m_app->activeDocument() : nullptr;
    if (!document)
        return false;
    m_document = document;
    // The mark is the number of changes recorded so far, the point to which a rollback returns.
    m_mark = document->beginStep();
    m_started = true;
    return true;
}

bool KFormatTransGuard::commit()
{
    if (!m_started)
        return false;
    m_started = false;
    if (!m_document)
        return false;
    // The outermost commit names the undo step, so the name is passed up; the last guard to commit
    // inside wins.
    KFormatStaticTransGuard *staticGuard = KFormatStaticTransGuard::instance();
    if (staticGuard->isActive())
        staticGuard->setStepName(m_name);
    // Inside the static transaction the level merges into it: its end commits.
    m_document->commitStep(m_mark, m_name);
    return true;
}

KFormatStaticTransGuard *KFormatStaticTransGuard::instance()
{
    static KFormatStaticTransGuard guard;
    return &guard;
}

void KFormatStaticTransGuard::setStepName(const QString &name)
{
    if (m_active)
        m_name = name;
}

bool KFormatStaticTransGuard::begin(KxDocument *document, const QString &name)
{
    // Transactions do not nest here: a second begin fails and leaves the first one's document,
    // name and mark as they were.
    if (m_active || !document)
        return false;
    m_document = document;
    m_name = name;
    m_mark = document->beginStep();
    m_active = true;
    return true;
}

bool KFormatStaticTransGuard::end()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_document)
        m_document->commitStep(m_mark, m_name);
    m_document = nullptr;
    return true;
}

namespace khost {
namespace control {

bool beginStaticTransaction(KxDocument *document, const QString &name)
{
    return KFormatStaticTransGuard::instance()->begin(document, name);
}

bool endStaticTransaction()
{
    return KFormatStaticTransGuard::instance()->end();
}

} // namespace control
} // namespace khost
