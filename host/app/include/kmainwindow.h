// The suite's main window as far as its commands go: the command list, whose
// commands may be proxies of commands that live in libraries loaded on demand.
//
// A KProxyCommand has no target command until its library is loaded. While
// delay-loading is on (the default), loadTarget only schedules the load for
// the event loop; with it off the load happens inside the call. Loading makes
// the target with the factory the host program or a test gave; without one,
// or when the factory makes nothing, the proxy stays without target.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class KHOST_API KCommand : public QObject
{
    Q_OBJECT
public:
    explicit KCommand(int id, QObject *parent = nullptr);
    int id() const { return m_id; }

private:
    int m_id;
};

class KHOST_API KProxyCommand : public KCommand
{
    Q_OBJECT
public:
    // Makes the target (the proxy becomes its parent), or null.
    using TargetFactory = std::function<KCommand *(int id)>;

    KProxyCommand(int id, TargetFactory factory, QObject *parent = nullptr);

    // The loaded command; null until its library is loaded.
    KCommand *targetCommand() const { return m_target; }
    bool delayLoadLib() const { return m_delayLoad; }
    void setDelayLoadLib(bool delay) { m_delayLoad = delay; }
    // Loads the target's library (see above); nothing once there is a target.
    virtual void loadTarget();
    // Number of times the library was loaded (at most once).
    int loadCount() const { return m_loadCount; }

private:
    void makeTarget();

    TargetFactory m_factory;
    QPointer<KCommand> m_target;
    bool m_delayLoad = true;
    bool m_loadScheduled = false;
    int m_loadCount = 0;
};

class KHOST_API KCommands : public QObject
{
    Q_OBJECT
public:
    explicit KCommands(QObject *parent = nullptr);

    // Takes the command as a child; it replaces an earlier one of its id.
    void addCommand(KCommand *command);
    // The command of that id, or null.
    KCommand *command(int id) const;

private:
    QHash<int, QPointer<KCommand>> m_commands;
};

class KHOST_API KMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KMainWindow(QWidget *parent = nullptr);

    // The window's command list; never null.
    KCommands *commands() const { return m_commands; }

private:
    KCommands *m_commands;
};
