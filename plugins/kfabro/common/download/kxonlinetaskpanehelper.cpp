#include "kxonlinetaskpanehelper.h"

#include "kxapphelpers.h"

#include <kxapplication.h>
#include <vmoshapes.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>

namespace {

// The selection of the window's active view, with one reference; null when a step gives none.
oldapi::VmoSelection *windowSelection(KxMainWindow *window)
{
    IKMainWindow *coreWindow = window ? window->coreWindow() : nullptr;
    IKView *view = nullptr;
    if (!coreWindow || FAILED(coreWindow->get_ActiveView(&view)) || !view)
        return nullptr;
    oldapi::VmoSelection *selection = nullptr;
    if (FAILED(view->get_Selection(&selection)))
        selection = nullptr;
    view->Release();
    return selection;
}

} // namespace

KxOnlineTaskPaneHelper::~KxOnlineTaskPaneHelper() = default;

bool KxOnlineTaskPaneHelper::hasDownloadKey(IKDocument *)
{
    return false;
}

int KxOnlineTaskPaneHelper::getText(IKDocument *, QString *)
{
    return 1;
}

int KxOnlineTaskPaneHelper::insertText(IKDocument *, const QString &, bool &, const QString &,
                                       const QString &)
{
    return 1;
}

bool KxOnlineTaskPaneHelper::isSelectionMask()
{
    oldapi::VmoSelection *selection = windowSelection(KxApplication::currentMainWindow());
    if (!selection)
        return false;
    oldapi::VmoShape *shape = nullptr;
    const HRESULT found = getSingleShape(selection, &shape);
    selection->Release();
    if (FAILED(found))
        return false;
    BSTR name = nullptr;
    const bool named = SUCCEEDED(shape->get_Name(&name));
    const QString text = named ? QString::fromUtf16(name, static_cast<int>(SysStringLen(name))) : QString();
    SysFreeString(name);
    shape->Release();
    return named && text.section(QLatin1Char('_'), 0, 0) == QLatin1String("normalMask");
}

QString KxOnlineTaskPaneHelper::createUniqueTempDir()
{
    return createUniqueTempFolder();
}

QString createUniqueTempFolder()
{
    const QString path =
        QDir::tempPath() + QDir::separator() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Made private in one step: the pane's files go there before anyone else may look.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0)
        return QString();
    return QDir::toNativeSeparators(path);
}
