/*
 * Builds the docked task pane and the quick help bar from plain Qt widgets. The dock starts hidden
 * with an empty pane, uses its tab bar as title bar, and swaps in another pane when one is given
 * with a visibility change. Help buttons take their text from a command's id and count their
 * automatic pop-ups. Qt parents own the child widgets.
 */
#include <kmainwindow.h>
#include <kxtaskpanecontainer.h>

#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

KxTaskPaneContainer::KxTaskPaneContainer(QWidget *parent)
    : QDockWidget(parent), m_taskPane(new QWidget(this)), m_tabBar(new QTabBar(this))
{
    setWidget(m_taskPane);
    setTitleBarWidget(m_tabBar);
    hide();
}

int KxTaskPaneContainer::GetVisible() const
{
    // Asks for the dock's own hidden flag, so a dock that is shown inside a window not yet on
    // screen counts as visible.
    return isHidden() ? 0 : 1;
}

void KxTaskPaneContainer::SetVisible(int visible, QWidget *pane)
{
    if (pane && pane != m_taskPane) {
        pane->setParent(this);
        setWidget(pane);
        m_taskPane = pane;
    }
    setVisible(visible != 0);
}

void KxTaskPaneContainer::setSubPanel(const QString &commandId, QWidget *panel)
{
    // A command has one panel at most: a different earlier one is deleted, while setting the same
    // panel again keeps it.
    if (QWidget *earlier = m_subPanels.value(commandId); earlier && earlier != panel)
        delete earlier;
    if (panel)
        panel->setParent(this);
    m_subPanels.insert(commandId, panel);
}

KQuickHelpShadowButtonBase::KQuickHelpShadowButtonBase(KCommand *command, QWidget *parent)
    : QToolButton(parent), m_command(command)
{
    if (command)
        setText(command->id());
}

KCommand *KQuickHelpShadowButtonBase::getDefaultCommand() const
{
    return m_command.data();
}

void KQuickHelpShadowButtonBase::onAutoPopUp()
{
    ++m_autoPopUps;
    emit autoPoppedUp();
}

KQuickHelpBarWidget::KQuickHelpBarWidget(QWidget *parent) : QWidget(parent)
{
    new QHBoxLayout(this);
}

KQuickHelpShadowButtonBase *KQuickHelpBarWidget::addButton(KCommand *command)
{
    auto *button = new KQuickHelpShadowButtonBase(command, this);
    layout()->addWidget(button);
    return button;
}

KxQuickHelpBarContainer::KxQuickHelpBarContainer(QWidget *parent)
    : QWidget(parent), m_bar(new KQuickHelpBarWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_bar);
}
