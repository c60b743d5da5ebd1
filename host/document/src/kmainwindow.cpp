/*
 * Implements commands that count and signal their runs, a proxy that makes its real target on
 * demand, and a registry that owns commands by id. Starting a proxy runs an existing target at
 * once; otherwise the Started state is kept until the target is made, and cancel clears that wish
 * without stopping the load.
 */
#include <kmainwindow.h>

#include <QTimer>

KCommand::KCommand(const QString &id, QObject *parent) : QObject(parent), m_id(id) {}

void KCommand::run()
{
    if (!m_enabled)
        return;
    ++m_runCount;
    emit triggered();
}

KProxyCommand::KProxyCommand(const QString &id, TargetFactory factory, QObject *parent)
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
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    // With this object as context, the timer call is dropped if the proxy is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_loadScheduled = false;
        if (!m_target)
            makeTarget();
    });
}

void KProxyCommand::start()
{
    m_state = Started;
    if (m_target) {
        m_state = Idle;
        m_target->run();
        return;
    }
    loadTarget();
    // A load inside the call has made the target already.
    if (m_target && m_state == Started) {
        m_state = Idle;
        m_target->run();
    }
}

void KProxyCommand::cancel()
{
    if (m_state == Started)
        m_state = Cancelled;
}

void KProxyCommand::makeTarget()
{
    // The factory gets one try: a null result counts too, and later loads do not repeat it.
    if (m_loadCount > 0)
        return;
    ++m_loadCount;
    KCommand *target = m_factory ? m_factory(id()) : nullptr;
    if (target)
        target->setParent(this);
    m_target = target;
    if (m_target && m_state == Started) {
        // Leaving Started before the run keeps start() from running the target again after
        // loadTarget returns.
        m_state = Idle;
        m_target->run();
    }
}

KCommands::KCommands(QObject *parent) : QObject(parent) {}

void KCommands::addCommand(KCommand *command)
{
    if (!command)
        return;
    command->setParent(this);
    const QString id = command->id();
    if (KCommand *old = m_commands.value(id))
        delete old;
    m_commands.insert(id, command);
    emit commandAdd(id);
}

KCommand *KCommands::command(const QString &id) const
{
    return m_commands.value(id);
}

KMainWindow::KMainWindow(QWidget *parent) : QWidget(parent), m_commands(new KCommands(this)) {}
