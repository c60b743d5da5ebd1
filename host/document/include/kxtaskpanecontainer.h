// The task-pane container of a main window and the quick-help bar.
//
// KxTaskPaneContainer: the dock that holds a window's task panes. It is shown
// or hidden through SetVisible (GetVisible answers 1 while it is not hidden,
// whether or not its window is on screen), may be locked (then its sub-panels
// of commands are shown beside it), holds the task pane shown now and a tab
// bar of task panes. A window has none until the host program or a test adds
// one (khost::control::addTaskPaneContainer).
//
// The quick-help bar: a container (KxQuickHelpBarContainer) with a bar
// (KQuickHelpBarWidget) whose layout holds buttons, each for one command
// (KQuickHelpShadowButtonBase::getDefaultCommand). A button's "onAutoPopUp"
// makes it pop up its command's offer; here it counts the pop-ups and tells
// them by the signal autoPoppedUp.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QDockWidget>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

class KCommand;

class KHOST_API KxTaskPaneContainer : public QDockWidget
{
    Q_OBJECT
public:
    explicit KxTaskPaneContainer(QWidget *parent = nullptr);

    // 1 while the container is shown, 0 while hidden.
    int GetVisible() const;
    // Shows (non-zero) or hides the container; a `pane` given becomes the task
    // pane shown (the container takes it as its child).
    void SetVisible(int visible, QWidget *pane);

    bool isLock() const { return m_locked; }
    void setLock(bool locked) { m_locked = locked; }

    // The task pane shown now; never null.
    QWidget *getTaskPane() const { return m_taskPane; }
    // The bar of task-pane tabs; never null.
    QWidget *taskTabBar() const { return m_tabBar; }

    // The sub-panel of a command's task pane (shown beside a locked
    // container), or null when the command has none.
    QWidget *subPanel(const QString &commandId) const { return m_subPanels.value(commandId).data(); }
    // Takes `panel` as a child; it replaces an earlier one of that command.
    void setSubPanel(const QString &commandId, QWidget *panel);

private:
    bool m_locked = false;
    QWidget *m_taskPane;
    QWidget *m_tabBar;
    QHash<QString, QPointer<QWidget>> m_subPanels;
};

class KHOST_API KQuickHelpShadowButtonBase : public QToolButton
{
    Q_OBJECT
public:
    explicit KQuickHelpShadowButtonBase(KCommand *command, QWidget *parent = nullptr);
    // The command the button stands for; null once it is gone.
    KCommand *getDefaultCommand() const;
    int autoPopUpCount() const { return m_autoPopUps; }

public slots:
    void onAutoPopUp();

signals:
    void autoPoppedUp();

private:
    QPointer<KCommand> m_command;
    int m_autoPopUps = 0;
};

// The bar: its buttons in a horizontal layout, in order.
class KHOST_API KQuickHelpBarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KQuickHelpBarWidget(QWidget *parent = nullptr);
    KQuickHelpShadowButtonBase *addButton(KCommand *command);
};

class KHOST_API KxQuickHelpBarContainer : public QWidget
{
    Q_OBJECT
public:
    explicit KxQuickHelpBarContainer(QWidget *parent = nullptr);
    KQuickHelpBarWidget *bar() const { return m_bar; }

private:
    KQuickHelpBarWidget *m_bar;
};
