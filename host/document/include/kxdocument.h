// A document open in the host application: the stand-in document model.
//
// One document of the running application (QCoreApplication::applicationName
// when it is opened): "zolq" text documents (paragraphs with heading levels,
// floating shapes such as text boxes), "qir" workbooks (worksheets with cells
// of values and formulas, and shapes), "vyp" presentations (slides of shapes,
// the page size in twips). Every document also has its name, its named values
// (custom properties, type codes of the document-property model: 1 integer,
// 2 boolean, 3 date, 4 text, 5 floating point) and its undo record.
//
// Shapes are shared nodes (KxShapePtr): the object-model and drawing objects
// of a shape (vmoshapes.h) are handles on its node, so a change through any
// of them is a change of the document. A change made while an undo step is
// open (KFormatTransGuard, kformattransguard.h) is recorded in that step;
// one made outside any step is not recorded and cannot be undone.
//
// Documents belong to the core application that opened them
// (khost::control::openDocument) and die with it; KCoreApplication::
// activeDocument names the current one.
// Thread-safety: the UI thread.
#pragma once

#include <kdrawing.h>
#include <kxobjectfactory.h>
#include <khost/khostglobal.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class KxDocument;

// One shape of the model. Geometry in points (the object model's unit).
struct KxShape
{
    int id = 0;
    long type = khost::codes::ShapeAuto;
    QString name;
    QVariantMap tags;
    QString description;
    QRectF geometry{0, 0, 100, 100};
    long objectFillType = khost::codes::ObjectFillSolid; // what the object model's fill answers
    bool hasFill = true;
    drawing::Fill fill;
    drawing::Outline outline;
    drawing::PictureLayer picture; // of a picture shape
    QStringList paragraphs;        // of its text frame
    double fontSize = 0;
    bool hasTextFrame = true;
    bool sizeReadable = true;
    bool visible = true;
    bool hasChart = false;
    QString embeddedKind;         // the kind of its embedded object ("dschart"), "" for none
    bool fillWritable = true;     // false: setting a fill fails
    bool hasDrawingObject = true; // false: the drawing shape has nothing that paints it
    int drawingKind = khost::codes::DrawingPreset;
    int presetGeometry = 0;
    QString aiClass; // what the AI beautify tool's classifier answers
    // What the presentation application's picture mixer knows of it
    // (kpicturemixer.h): its mix kind and diagram ("" for none), and whether
    // it is a picture with a mask that the mixer merges.
    QString mixKind;
    QString diagramId;
    bool maskPicture = false;
    // In a text document: wrap type and position references (kxdocumentcodes.h),
    // and the host options set on it.
    long wrapType = khost::codes::WrapFloating;
    long relativeHorizontal = khost::codes::ReferencePageHorizontal;
    long relativeVertical = khost::codes::ReferencePageVertical;
    QMap<long, long> options;
    QList<QSharedPointer<KxShape>> members; // a group's members, in order

    QString text() const { return paragraphs.join(QLatin1Char('\r')); }
    bool isGroup() const { return type == khost::codes::ShapeGroup; }
};
using KxShapePtr = QSharedPointer<KxShape>;

struct KxParagraph
{
    QString text;
    int headingLevel = 0; // 0 body text, 1..9 headings
};

// The selection of a text document: character positions (from 0) and the
// information items the callers read, by item number (kxdocumentcodes.h).
struct KxTextSelection
{
    int start = 0;
    int end = 0;
    QMap<long, QVariant> information;
    // The font of the selected text: its Latin and its East Asian name.
    QString fontName;
    QString farEastFontName;
};

// The selection of a workbook: its kind (kxdocumentcodes.h); for cells the
// top-left cell (from 1) and the number of rows and columns; for a text kind
// its text.
struct KxCellSelection
{
    unsigned kind = khost::codes::QirSelectionCells;
    int row = 1;
    int column = 1;
    int rows = 1;
    int columns = 1;
    QString text;
    QString fontName; // of a text kind's text
};

struct KxCell
{
    KxCell() = default;
    explicit KxCell(const QVariant &value) : value(value) {}
    KxCell(const QVariant &value, const QString &formula, const QString &fontName = QString())
        : value(value), formula(formula), fontName(fontName)
    {}

    QVariant value;
    QString formula; // "=..." or empty
    QString fontName;
};

struct KHOST_API KxWorksheet
{
    QString name;
    // Rows and columns count from 1.
    QMap<QPair<int, int>, KxCell> cells;
    QList<KxShapePtr> shapes;
    // The used range (from the top-left used cell to the bottom-right one); null when empty.
    QRect usedRange() const;
};

struct KxSlide
{
    QList<KxShapePtr> shapes;
};

// A named undo step that was committed: it can be undone.
struct KxUndoStep
{
    QString name;
    QList<std::function<void()>> inverses; // undone last first
};

class KHOST_API KxDocument : public QObject
{
    Q_OBJECT
public:
    enum NamedValueType
    {
        TypeInteger = 1,
        TypeBoolean = 2,
        TypeDate = 3,
        TypeText = 4,
        TypeFloat = 5
    };
    enum Kind
    {
        Text,         // "zolq"
        Workbook,     // "qir"
        Presentation, // "vyp"
        Other
    };

    struct NamedValue
    {
        QString name;
        QVariant value;
        int type;
    };

    KxDocument(const QString &name, QObject *parent);
    ~KxDocument() override;

    QString name() const { return m_name; }
    // The document's id in this process ("doc<n>"), never given to another.
    QString docId() const { return m_docId; }
    QString fullName() const { return m_fullName; }
    void setFullName(const QString &path) { m_fullName = path; }
    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    // The kind of the running application ("zolq", "qir", "vyp", exactly).
    static Kind kindOfRunningApplication();

    // The named values in collection order (the host counts them from 1).
    QList<NamedValue> namedValues() const { return m_namedValues; }
    // Replaces the value of the first item of that name, or appends an item.
    void setNamedValue(const QString &name, const QVariant &value, int type = TypeText);

    // Whether it is a shared online document, which several people edit at once.
    bool isCoop() const { return m_coop; }
    void setCoop(bool coop) { m_coop = coop; }

    // ---- Content ----
    QList<KxParagraph> paragraphs() const { return m_paragraphs; }
    void setParagraphs(const QList<KxParagraph> &paragraphs);
    KxTextSelection textSelection() const { return m_textSelection; }
    void setTextSelection(const KxTextSelection &selection);

    QList<KxWorksheet> worksheets() const { return m_sheets; }
    void setWorksheets(const QList<KxWorksheet> &sheets);
    int activeSheet() const { return m_activeSheet; } // from 0
    void setActiveSheet(int index) { m_activeSheet = index; }
    // A cell of a worksheet (from 0; rows and columns from 1); false outside.
    bool setCell(int sheet, int row, int column, const KxCell &cell);
    KxCellSelection cellSelection() const { return m_cellSelection; }
    void setCellSelection(const KxCellSelection &selection) { m_cellSelection = selection; }
    // The limits of a workbook: rows and columns below these exist.
    static constexpr int MaxRows = 1048576;
    static constexpr int MaxColumns = 16384;

    // The text of a text document: its paragraphs joined by "\r".
    QString text() const;

    // Slides in order; a new presentation has none.
    int slideCount() const { return m_slides.size(); }
    int activeSlide() const { return m_activeSlide; } // from 0, -1 without slides
    void setActiveSlide(int index) { m_activeSlide = index; }
    int addSlide();
    // Page size in 1/1440 inch (default 10 x 7.5 inches).
    QSizeF pageSizeTwips() const { return m_pageSize; }
    void setPageSizeTwips(const QSizeF &size) { m_pageSize = size; }

    // The shapes of a page: a slide of a presentation, a worksheet of a
    // workbook, the body of a text document (page 0). Empty outside.
    QList<KxShapePtr> shapes(int page) const;
    // The page the user works on: the active slide or sheet, or 0.
    int currentPage() const;
    // Inserts a shape at `index` of the page (-1: at the end); a new id when
    // it has none. False for a page outside the document.
    bool insertShape(int page, const KxShapePtr &shape, int index = -1);
    // Removes a shape from whatever page or group holds it; false when none does.
    bool removeShape(const KxShapePtr &shape);
    // Changes a shape of this document through `change`; the shape's former
    // value is recorded in the open undo step.
    void changeShape(const KxShapePtr &shape, const std::function<void(KxShape &)> &change);
    // The shape of an id, members of groups included; null when none.
    KxShapePtr shapeById(int id) const;

    // ---- Undo (see kformattransguard.h) ----
    // Opens an undo level and answers its mark.
    int beginStep();
    // Records the inverse of a change while a level is open; does nothing otherwise.
    void recordChange(const std::function<void()> &inverse);
    // Closes the level of `mark`: the outermost one becomes a step of `name`.
    void commitStep(int mark, const QString &name);
    // Undoes every change since `mark` and closes its level.
    void rollbackStep(int mark);
    bool isStepOpen() const { return m_openLevels > 0; }
    // The committed steps, oldest first.
    QStringList undoStepNames() const;
    // Undoes the newest committed step; false when there is none.
    bool undo();

    // ---- The recent-file list of the application ----
    // The file names, newest first.
    static QStringList recentFiles();
    // Files opened by the running application now.
    static void setRecentFiles(const QStringList &files);
    static QList<KxRecentFileRecord> recentFileRecords();
    static void setRecentFileRecords(const QList<KxRecentFileRecord> &records);

signals:
    void changed();

private:
    QList<KxShapePtr> *shapeListOf(int page);

    QString m_name;
    QString m_docId;
    QString m_fullName;
    Kind m_kind;
    QList<NamedValue> m_namedValues;
    bool m_coop = false;

    QList<KxParagraph> m_paragraphs;
    KxTextSelection m_textSelection;
    QList<KxShapePtr> m_bodyShapes;
    QList<KxWorksheet> m_sheets;
    int m_activeSheet = 0;
    KxCellSelection m_cellSelection;
    QList<KxSlide> m_slides;
    int m_activeSlide = -1;
    QSizeF m_pageSize{14400, 10800};
    int m_nextShapeId = 1;

    int m_openLevels = 0;
    QList<std::function<void()>> m_openChanges;
    QList<KxUndoStep> m_steps;
    bool m_undoing = false;
};
