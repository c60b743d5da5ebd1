#include <kcoreapplication.h>
#include <khost/control/document.h>
#include <kxapplication.h>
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
} // namespace detail
} // namespace khost

namespace {

QPointer<KxMainWindow> &currentWindow()
{
    static QPointer<KxMainWindow> window;
    return window;
}

std::atomic<bool> g_aiToolAvailable{true};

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

bool KxMainWindow::getActiveDocIsCoop() const
{
    KCoreApplication *app = KCoreApplication::instance();
    KxDocument *document = app ? app->activeDocument() : nullptr;
    return document && document->isCoop();
}

KxMainWindow *KxApplication::currentMainWindow()
{
    return currentWindow().data();
}

KxMainWindow *KxApplication::findRelativeMainWindowX(const QObject *object)
{
    for (const QObject *node = object; node; node = node->parent()) {
        if (auto *window = qobject_cast<KxMainWindow *>(const_cast<QObject *>(node)))
            return window;
    }
    return currentMainWindow();
}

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

void resetDocumentModel()
{
    setCurrentMainWindow(nullptr);
    setAiBeautifyToolAvailable(true);
    endStaticTransaction();
    KxDocument::setRecentFiles({});
}

} // namespace control
} // namespace khost
