// The suite's main window as far as its commands go: the command registry,
// keyed by the commands' text ids ("Group", "FabroTpFeature", ...), whose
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
#include <QString>
#include <QWidget>

#include <functional>

class KHOST_API KCommand : public QObject
{
    Q_OBJECT
public:
    explicit KCommand(const QString &id, QObject *parent = nullptr);
    QString id() const { return m_id; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Brings the command's state up to date before a caller reads it; a
    // command class whose state follows the document does it here.
    virtual void updateState() {}
    // Runs the command: nothing while it is disabled. Named slots and dynamic
    // properties are the QObject's; a command class adds its own.
    Q_INVOKABLE void run();
    // Number of times it ran.
    int runCount() const { return m_runCount; }

public slots:
    // The command's action: runs it (pages and tool buttons reach it by name).
    void trigger() { run(); }

signals:
    void triggered();

private:
    QString m_id;
    bool m_enabled = true;
    int m_runCount = 0;
};

class KHOST_API KProxyCommand : public KCommand
{
    Q_OBJECT
public:
    // Makes the target (the proxy becomes its parent), or null.
    using TargetFactory = std::function<KCommand *(const QString &id)>;
    // Where the proxy's work stands: started by start(), ended by cancel().
    enum State
    {
        Idle = 0,
        Started = 1,
        Cancelled = 2
    };

    KProxyCommand(const QString &id, TargetFactory factory, QObject *parent = nullptr);

    // The loaded command; null until its library is loaded.
    KCommand *targetCommand() const { return m_target; }
    bool delayLoadLib() const { return m_delayLoad; }
    void setDelayLoadLib(bool delay) { m_delayLoad = delay; }
    // Loads the target's library (see above); nothing once there is a target.
    virtual void loadTarget();
    // Number of times the library was loaded (at most once).
    int loadCount() const { return m_loadCount; }

    // Starts the command's work (loading its target as loadTarget does) and
    // runs the target once it is there; cancel() drops a start whose target is
    // not loaded yet.
    void start();
    void cancel();
    State state() const { return m_state; }

private:
    void makeTarget();

    TargetFactory m_factory;
    QPointer<KCommand> m_target;
    bool m_delayLoad = true;
    bool m_loadScheduled = false;
    int m_loadCount = 0;
    State m_state = Idle;
};

class KHOST_API KCommands : public QObject
{
    Q_OBJECT
public:
    explicit KCommands(QObject *parent = nullptr);

    // Takes the command as a child; it replaces an earlier one of its id.
    // commandAdd(id) follows, inside the call.
    void addCommand(KCommand *command);
    // The command of that id, or null.
    KCommand *command(const QString &id) const;

signals:
    void commandAdd(const QString &id);

private:
    QHash<QString, QPointer<KCommand>> m_commands;
};

class KHOST_API KMainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KMainWindow(QWidget *parent = nullptr);

    // The window's command registry; never null.
    KCommands *commands() const { return m_commands; }

private:
    KCommands *m_commands;
};
