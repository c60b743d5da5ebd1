/*
 * Keeps the process-wide state behind the application's static calls: the current main window, the
 * tool's availability, and a platform that records requests instead of carrying them out. The
 * control functions switch that state and read the recorded requests back. A main window owns one
 * reference to its core window and at most one task pane container. resetDocumentModel returns the
 * shared state to its defaults, including stores kept by other parts of the model.
 */
#include <kcoreapplication.h>
#include <khost/control/document.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QPointer>

#include <atomic>

namespace khost {
namespace detail {
// The stand-in classifier, in vmoshapes.cpp: it knows the stand-in shapes.
IAiShapeClassifier *standInShapeClassifier();
// A main window's object-model face with its view and selection, in vmoshapes.cpp.
IKMainWindow *createStandInCoreWindow();
void resetPictureMixer(); // kxpicturemixer.cpp
void resetObjectModel();  // kxobjectmodel.cpp
} // namespace detail
namespace control {
namespace detail {
void resetLiteFabroCore(); // klitefabrocoremgr.cpp
} // namespace detail
} // namespace control
} // namespace khost

namespace {

// The QPointer turns null when the window is destroyed, so no caller gets a dangling current
// window.
QPointer<KxMainWindow> &currentWindow()
{
    static QPointer<KxMainWindow> window;
    return window;
}

std::atomic<bool> g_aiToolAvailable{true};

struct TavroPlatform
{
    bool available = true;
    QList<khost::control::TavroRequest> requests;
};

TavroPlatform &tavro()
{
    static TavroPlatform platform;
    return platform;
}

// The open and run calls all pass through here. While the platform is unavailable nothing is
// recorded and the caller reports failure.
bool recordTavro(const QString &operation, const QStringList &arguments)
{
    if (!tavro().available)
        return false;
    tavro().requests.append({operation, arguments});
    return true;
}

class StandInBeautifyTool final : public IAiBeautifyTool
{
public:
    IAiShapeClassifier *shapeClassifier() override { return khost::detail::standInShapeClassifier(); }
};

} // namespace

KxMainWindow::KxMainWindow(QWidget *parent)
    : KMainWindow(parent), m_coreWindow(khost::detail::createStandInCoreWindow())
{}

KxMainWindow::~KxMainWindow()
{
    m_coreWindow->Release();
}

// Asks the application's active document, not one tied to this window, so each window gives the
// same answer.
bool KxMainWindow::getActiveDocIsCoop() const
{
    KCoreApplication *app = KCoreApplication::instance();
    KxDocument *document = app ? app->activeDocument() : nullptr;
    return document && document->isCoop();
}

void KxMainWindow::setTaskpaneContainer(KxTaskPaneContainer *container)
{
    // Setting the same container again must not delete it; a different one, or null, destroys the
    // old.
    if (m_taskPaneContainer && m_taskPaneContainer != container)
        delete m_taskPaneContainer.data();
    m_taskPaneContainer = container;
}

KxMainWindow *KxApplication::currentMainWindow()
{
    return currentWindow().data();
}

KxMainWindow *KxApplication::findRelativeMainWindowX(const QObject *object)
{
    // The search begins with the object itself, so a window finds itself. A null object, or a
    // chain without such a window, gives null.
    for (const QObject *at = object; at; at = at->parent()) {
        if (auto *window = qobject_cast<KxMainWindow *>(const_cast<QObject *>(at)))
            return window;
    }
    return nullptr;
}

bool KxApplication::isTavroPlatformAvailable()
{
    return tavro().available;
}

bool KxApplication::OpenTavroFabroPage(const QString &action, const QString &content)
{
    return recordTavro(QStringLiteral("OpenTavroFabroPage"), {action, content});
}

bool KxApplication::OpenTavroFabroCommonPage(const QString &pageType, const QString &query)
{
    return recordTavro(QStringLiteral("OpenTavroFabroCommonPage"), {pageType, query});
}

bool KxApplication::TavroRunApp(const QString &appId, const QString &entry, const QString &params)
{
    return recordTavro(QStringLiteral("TavroRunApp"), {appId, entry, params});
}

int KxApplication::OpenTavroBrowser(const QString &url)
{
    return recordTavro(QStringLiteral("OpenTavroBrowser"), {url}) ? 0 : -1;
}

// The tool is one static object: switching availability changes only what later calls return, not
// pointers already held.
IAiBeautifyTool *KxApplication::getAiBeautifyTool()
{
    static StandInBeautifyTool tool;
    return g_aiToolAvailable ? &tool : nullptr;
}

namespace khost {
namespace control {

void setCurrentMainWindow(KxMainWindow *window)
{
    currentWindow() = window;
}

void setAiBeautifyToolAvailable(bool available)
{
    g_aiToolAvailable = available;
}

void setTavroPlatformAvailable(bool available)
{
    tavro().available = available;
}

void clearTavroRequests()
{
    tavro().requests.clear();
}

QList<TavroRequest> tavroRequests()
{
    return tavro().requests;
}

KxTaskPaneContainer *addTaskPaneContainer(KxMainWindow *window)
{
    if (!window)
        return nullptr;
    auto *container = new KxTaskPaneContainer(window);
    window->setTaskpaneContainer(container);
    return container;
}

KQuickHelpShadowButtonBase *addQuickHelpButton(KxMainWindow *window, KCommand *command)
{
    if (!window)
        return nullptr;
    // The first button creates the bar container as a child of the window; later calls find it and
    // add to the same bar.
    auto *container = window->findChild<KxQuickHelpBarContainer *>();
    if (!container)
        container = new KxQuickHelpBarContainer(window);
    return container->bar()->addButton(command);
}

void resetDocumentModel()
{
    // This only forgets the window; it does not delete it.
    setCurrentMainWindow(nullptr);
    setAiBeautifyToolAvailable(true);
    // An open static transaction is committed, not rolled back. Left open, it would make the next
    // begin fail.
    endStaticTransaction();
    KxDocument::setRecentFileRecords({});
    tavro() = TavroPlatform();
    detail::resetLiteFabroCore();
    khost::detail::resetPictureMixer();
    khost::detail::resetObjectModel();
}

} // namespace control
} // namespace khost
