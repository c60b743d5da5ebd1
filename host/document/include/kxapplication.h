// The host application's window and tool objects, as far as the module uses
// them: the current main window and the window of an object, a window's
// object-model face (the way to its view and selection, vmoshapes.h) and its
// task-pane container, whether its document is a shared online document, the
// core application of the object model with its service provider
// (kpicturemixer.h), the in-app page platform, and the AI beautify tool with
// its shape classifier.
//
// The in-app page platform is available unless the host program or a test
// turns it off (khost::control::setTavroPlatformAvailable); it opens nothing
// here: each request is recorded (khost::control::tavroRequests) and answered
// true, and while the platform is unavailable every request answers false and
// is not recorded.
//
// The host program (or a test) makes the main window current
// (khost::control::setCurrentMainWindow); the tool is present unless
// khost::control::setAiBeautifyToolAvailable turns it off, and its classifier
// answers each stand-in shape's class (khost::control::ShapeSpec::aiClass).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <kmainwindow.h>
#include <kxtaskpanecontainer.h>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class IKApplication;
class IKMainWindow;
class KxTaskPaneContainer;
namespace oldapi {
class VmoShape;
}

// The executor of a window's core commands (KxMainWindow::actionTarget).
class IKActionTarget
{
public:
    // Runs the core command (cmdId, groupId) of the host's table; S_OK when it ran.
    virtual long execute(int cmdId, int groupId, const QVariant &argument, QVariant *result) = 0;

protected:
    ~IKActionTarget() = default;
};

// One entry of the host's table of core commands.
struct tagVmoCmdItem
{
    int cmdId = 0;
    int groupId = 0;
};

// The entry of `id` in the table of core commands of the application type
// (KxApplication::getAppType), or null. The host program or a test fills the
// table (khost::control::addVmoCommand).
KHOST_API const tagVmoCmdItem *__findVmoCmd(int appType, const QString &id);

// One main window carries both the commands (KMainWindow) and the view with its selection.
class KHOST_API KxMainWindow : public KMainWindow
{
    Q_OBJECT
public:
    explicit KxMainWindow(QWidget *parent = nullptr);
    ~KxMainWindow() override;

    // The window in the object model; never null, owned by the window (no
    // reference is taken for the caller). What is selected in its view is set
    // by khost::control::selectShapes; at first nothing is.
    IKMainWindow *coreWindow() const { return m_coreWindow; }

    // Whether the active document of the core application is a shared online
    // document (KxDocument::isCoop); false without one.
    bool getActiveDocIsCoop() const;

    // The task-pane container, or null while the window has none
    // (khost::control::addTaskPaneContainer).
    KxTaskPaneContainer *taskpaneContainer() const { return m_taskPaneContainer; }

    // The executor of the window's core commands; null while the window has
    // none (khost::control::setActionTargetAvailable). Each run is recorded
    // (khost::control::executedVmoCommands).
    IKActionTarget *actionTarget() const;
    void setTaskpaneContainer(KxTaskPaneContainer *container);

private:
    IKMainWindow *m_coreWindow;
    QPointer<KxTaskPaneContainer> m_taskPaneContainer;
};

// Sorts a shape into the tool's classes: `kind` (such as "creativeCrop") and a detail.
class IAiShapeClassifier
{
public:
    virtual bool classify(oldapi::VmoShape *shape, QString &kind, QString &detail) = 0;

protected:
    ~IAiShapeClassifier() = default;
};

class IAiBeautifyTool
{
public:
    // The tool's classifier, or null.
    virtual IAiShapeClassifier *shapeClassifier() = 0;

protected:
    ~IAiBeautifyTool() = default;
};

class KHOST_API KxApplication
{
public:
    // The main window the user works in, or null.
    static KxMainWindow *currentMainWindow();
    // The main window an object lies in: the object itself or the first
    // ancestor (object or widget parent) that is a main window; null when none.
    static KxMainWindow *findRelativeMainWindowX(const QObject *object);
    // The core application of the object model while the host's core
    // application lives, else null. No reference is taken for the caller.
    static IKApplication *coreApplication();

    // ---- The in-app page platform ----
    static bool isTavroPlatformAvailable();
    // Opens the platform's page of a resource: `action` with its `content`.
    static bool OpenTavroFabroPage(const QString &action, const QString &content);
    // Opens a common page of the platform of `pageType` with `query`.
    static bool OpenTavroFabroCommonPage(const QString &pageType, const QString &query);
    // Runs the platform's app `appId` at `entry` with its parameters as text.
    static bool TavroRunApp(const QString &appId, const QString &entry, const QString &params);
    // Opens an address in the platform's own browser: 0 when it took it, -1
    // while the platform is unavailable (recorded as "OpenTavroBrowser").
    static int OpenTavroBrowser(const QString &url);
    // The running application as a number: 1 "zolq", 2 "qir", 3 "vyp" (by
    // krt::appName, ignoring case), 0 for any other.
    static int getAppType();
    // The AI beautify tool, or null when the host has none.
    static IAiBeautifyTool *getAiBeautifyTool();
};

namespace coop {
// Whether the active document of the core application is a shared online
// document (KxDocument::isCoop); false without application or document.
KHOST_API bool IsActiveDocInCoopMode(IKApplication *application);
} // namespace coop
