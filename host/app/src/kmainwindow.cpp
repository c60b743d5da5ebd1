/*
 * Keeps commands by id and creates a proxy command's target on demand through a factory, either at
 * once or, with delayed loading, from the event loop.
 */
#include <kmainwindow.h>

#include <QTimer>

KCommand::KCommand(int id, QObject *parent) : QObject(parent), m_id(id) {}

KProxyCommand::KProxyCommand(int id, TargetFactory factory, QObject *parent)
    : KCommand(id, parent), m_factory(std::move(factory))
{}

void KProxyCommand::loadTarget()
{
    if (m_target)
        return;
    if (!m_delayLoad) {
        makeTarget();
        return;
    }
    // Calls made before the timer fires share that one timer.
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_loadScheduled = false;
        if (!m_target)
            makeTarget();
    });
}

void KProxyCommand::makeTarget()
{
    // Once counted, the factory is not called again, so a null result is not retried.
    if (m_loadCount > 0)
        return;
    ++m_loadCount;
    KCommand *target = m_factory ? m_factory(id()) : nullptr;
    if (target)
        target->setParent(this);
    m_target = target;
}

KCommands::KCommands(QObject *parent) : QObject(parent) {}

void KCommands::addCommand(KCommand *command)
{
    if (!command)
        return;
    command->setParent(this);
    // A command with a known id replaces the old one, which is deleted.
    if (KCommand *old = m_commands.value(command->id()))
        delete old;
    m_commands.insert(command->id(), command);
}

KCommand *KCommands::command(int id) const
{
    return m_commands.value(id);
}

KMainWindow::KMainWindow(QWidget *parent) : QWidget(parent), m_commands(new KCommands(this)) {}
