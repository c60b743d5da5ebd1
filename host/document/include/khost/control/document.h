// Control interface of the host's document model: documents, windows, their
// selections and shapes, for tests and the host program. Module code never
// calls it; <khost/control.h> gathers it for the users of the document model
// (khost_document).
#pragma once

#include <khost/khostglobal.h>

#include <kxdocument.h>

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace oldapi {
class VmoShapeRange;
}
class KCommand;
class KQuickHelpShadowButtonBase;
class KxDocument;
class KxMainWindow;
class KxTaskPaneContainer;

namespace khost {
namespace control {

// ---- Documents of the live core application ----

// Opens a document in the live core application and makes it the active one;
// null without core application. The document belongs to the application.
KHOST_API KxDocument *openDocument(const QString &name);
KHOST_API void activateDocument(KxDocument *document);
// Closes (deletes) a document; when it was the active one, none is active.
KHOST_API void closeDocument(KxDocument *document);

// ---- Workbooks (kxworkbook.h) ----

// A cell address in A1 notation ("B3", "ab12"; letters in either case) as a
// point of column (x) and row (y), both from 1; false for anything else or a
// cell past the workbook's limits.
KHOST_API bool parseCellAddress(const QString &address, QPoint &cell);
// The address of a cell (row and column from 1): "AB3".
KHOST_API QString cellAddress(int row, int column);
// The block of cells between two cells, whatever their order.
KHOST_API QRect cellBlock(const QPoint &one, const QPoint &other);
// Writes values into a worksheet (from 0) row by row from the cell
// `topLeft`; an invalid QVariant leaves its cell alone. One change of the
// document.
KHOST_API bool setCells(KxDocument *document, int sheet, const QString &topLeft, const QList<QVariantList> &rows);
// A cell that holds a formula and the result it shows.
KHOST_API bool setFormula(KxDocument *document, int sheet, const QString &address, const QString &formula,
                          const QVariant &result);
// A cell of a worksheet (from 0); an empty cell outside.
KHOST_API KxCell cellAt(KxDocument *document, int sheet, const QString &address);
// Selects cells of the active sheet ("B2" or "B2:C5"): the selection's kind
// becomes cells.
KHOST_API bool selectCells(KxDocument *document, const QString &cells);
// Selects a text of a workbook by its kind (QirSelectionShapeText or
// QirSelectionChartText), with the font of that text.
KHOST_API bool selectWorkbookText(KxDocument *document, unsigned kind, const QString &text,
                                  const QString &fontName = QString());

// ---- Views of documents (kxdocumentfaces.h) ----

// Whether a text document's view reports itself ready (its state value 1;
// default true).
KHOST_API void setDocumentViewReady(KxDocument *document, bool ready);
// The mode a workbook's view reports (ViewModeNormal at first).
KHOST_API void setSheetViewMode(KxDocument *document, long mode);

// ---- Main window, AI beautify tool and shapes ----

// The window KxApplication::currentMainWindow answers (null: none); not owned.
KHOST_API void setCurrentMainWindow(KxMainWindow *window);
// Whether KxApplication::getAiBeautifyTool returns the tool (default true).
KHOST_API void setAiBeautifyToolAvailable(bool available);

// One stand-in shape of the host's object model (see vmoshapes.h for the numbers).
struct ShapeSpec
{
    QString name;
    long type = 1;           // Type: 1 auto shape, 6 group, ...
    float width = 100;
    float height = 100;
    bool sizeReadable = true; // false: get_Width and get_Height fail
    QString text;            // the text of its text frame
    bool textReadable = true; // false: the text frame cannot be had
    bool hasFill = true;      // false: get_Fill fails
    long fillType = 1;
    int drawingKind = 1;      // of the drawing shape behind it
    QString aiClass;          // what the AI beautify tool's classifier answers
    QList<ShapeSpec> members; // a group's members (type 6)
};
// A new shape range over stand-in shapes (of no document), with one
// reference for the caller.
KHOST_API oldapi::VmoShapeRange *createShapeRange(const QList<ShapeSpec> &shapes);
// A new shape range over shapes of a document, with one reference for the caller.
KHOST_API oldapi::VmoShapeRange *createShapeRange(KxDocument *document, const QList<KxShapePtr> &shapes);
// Selects new stand-in shapes (a range over them) in the view of the window,
// in place of what was selected; an empty list selects an empty range.
KHOST_API void selectShapes(KxMainWindow *window, const QList<ShapeSpec> &shapes);
// Selects shapes of a document (changes through the selection are the
// document's), and `childShapes` inside a group of them when not empty.
KHOST_API void selectModelShapes(KxMainWindow *window, KxDocument *document, const QList<KxShapePtr> &shapes,
                                 const QList<KxShapePtr> &childShapes = {});
// Selects text in the view of the window (no shapes): its selection's text range answers `text`.
KHOST_API void selectText(KxMainWindow *window, const QString &text);
// Selects text inside stand-in shapes (an empty list: a range of none), as
// while a shape's text is edited: the type is the text's, the range the shapes'.
KHOST_API void selectTextInShapes(KxMainWindow *window, const QString &text, const QList<ShapeSpec> &shapes);
// The shapes the view of the window has selected, in order; empty for none.
KHOST_API QList<KxShapePtr> selectedShapes(KxMainWindow *window);
// Paints shapes through their drawing shapes into a new image of `size`,
// `pageTwips` (1/1440 inch) mapped onto the whole image; transparent elsewhere.
KHOST_API QImage paintShapes(const QList<KxShapePtr> &shapes, const QRectF &pageTwips, const QSize &size);
// Selects no shapes in the view of the window: its selection then has no shape
// range, as when text is selected. A new window starts so.
KHOST_API void clearShapeSelection(KxMainWindow *window);
// Stand-in shape objects alive (all references not yet released), the ranges
// a window's selection holds included.
KHOST_API int liveShapeObjects();

// ---- Windows: task panes, the quick-help bar ----

// Gives the window a new task-pane container (hidden), in place of its earlier one.
KHOST_API KxTaskPaneContainer *addTaskPaneContainer(KxMainWindow *window);
// A button for `command` on the window's quick-help bar (made with its
// container on first use); null without window.
KHOST_API KQuickHelpShadowButtonBase *addQuickHelpButton(KxMainWindow *window, KCommand *command);

// ---- The resource-service core and the in-app page platform ----

// Whether fabro::KLiteFabroCoreMgr::GetLiteFabroCore gives the core (default true).
KHOST_API void setLiteFabroCoreAvailable(bool available);
// Turns a feature of the core on or off ("FabroFeature" is on at first).
KHOST_API void setLiteFabroFeatureEnabled(const QString &name, bool enabled);

struct TavroRequest
{
    QString operation; // "OpenTavroFabroPage", "OpenTavroFabroCommonPage", "TavroRunApp"
    QStringList arguments;
};
// Whether the in-app page platform is available (default true).
KHOST_API void setTavroPlatformAvailable(bool available);
// The requests the platform took, oldest first.
KHOST_API QList<TavroRequest> tavroRequests();
KHOST_API void clearTavroRequests();

// ---- Core commands (__findVmoCmd, KxMainWindow::actionTarget) ----

// Adds (or replaces) the entry of `id` in the table of an application type.
KHOST_API void addVmoCommand(int appType, const QString &id, int cmdId, int groupId);
// Whether a window has its action target (default true).
KHOST_API void setActionTargetAvailable(KxMainWindow *window, bool available);
struct ExecutedVmoCommand
{
    KxMainWindow *window;
    int cmdId;
    int groupId;
};
// The core commands the action targets ran since the last clear, in order.
KHOST_API QList<ExecutedVmoCommand> executedVmoCommands();
// Empties the table and the record.
KHOST_API void clearVmoCommands();

// ---- The core application's services and objects ----

// Whether the core application gives its service provider (default true).
KHOST_API void setServiceProviderAvailable(bool available);
// Whether the provider gives the picture mixer while the running application
// is "vyp" (default true); it never does elsewhere.
KHOST_API void setPictureMixerAvailable(bool available);
// The shape the mixer designates (getCurrentShape); a null shape: none.
KHOST_API void setMixerCurrentShape(KxDocument *document, const KxShapePtr &shape);
// Stand-in documents, page shape lists, ranges, selections and factories alive.
KHOST_API int liveObjectModelObjects();
// References callers hold on the core application (IKApplication).
KHOST_API int coreApplicationReferences();

// The document model back to a new process's state (no current window, the
// tool present, no static transaction, no recent files, the core, platform,
// provider and mixer present), between two tests.
KHOST_API void resetDocumentModel();

// ---- Undo ----

// Begins the host's static transaction on a document (KFormatStaticTransGuard);
// false while one is active or without document.
KHOST_API bool beginStaticTransaction(KxDocument *document, const QString &name);
// Ends it: what changed since its begin becomes one step under its last name.
KHOST_API bool endStaticTransaction();

} // namespace control
} // namespace khost
