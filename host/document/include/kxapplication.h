// The host application's window and tool objects, as far as the module uses
// them: the current main window, its object-model face (the way to its view
// and selection, vmoshapes.h), whether its document is a shared online
// document, and the AI beautify tool with its shape classifier.
//
// The host program (or a test) makes the main window current
// (khost::control::setCurrentMainWindow); the tool is present unless
// khost::control::setAiBeautifyToolAvailable turns it off, and its classifier
// answers each stand-in shape's class (khost::control::ShapeSpec::aiClass).
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>
#include <kmainwindow.h>

#include <QString>
#include <QWidget>

class IKMainWindow;
namespace oldapi {
class VmoShape;
}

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

private:
    IKMainWindow *m_coreWindow;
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
    // The main window `object` belongs to: the first KxMainWindow among the
    // object and its parents (a widget's parent widgets and the window it sits
    // in included), else the current main window; null when neither exists.
    static KxMainWindow *findRelativeMainWindowX(const QObject *object);
    // The AI beautify tool, or null when the host has none.
    static IAiBeautifyTool *getAiBeautifyTool();
};
