// The numbers of the host's document model, written once: the object model's
// shape and fill types, the drawing interface's fill types, the selection's
// type code and the codes of shape creation. Where the module's callers rely
// on a number it is theirs; the remaining ones are the host's own choice.
#pragma once

namespace khost {
namespace codes {

// Object-model shape types (VmoShape::get_Type).
enum ShapeType : long
{
    ShapeAuto = 1,
    ShapeGroup = 6,
    ShapePicture = 13,
    ShapeTextEffect = 14, // word art
    ShapeTextBox = 17,
    ShapeTable = 19,
    ShapeVector = 28,
    // The host's own: a chart and a diagram.
    ShapeChart = 3,
    ShapeDiagram = 24,
};
// The value a reader keeps when the type cannot be read.
constexpr long ShapeTypeUnknown = -2;
// What a shape range of several types answers.
constexpr long ShapeTypeMixed = -2;

// Object-model fill types (VmoFillFormat::get_Type).
enum ObjectFillType : long
{
    ObjectFillNone = 0,
    ObjectFillSolid = 1,
    ObjectFillPatterned = 2,
    ObjectFillGradient = 3,
    ObjectFillTextured = 4,
    ObjectFillBackground = 5,
    ObjectFillPicture = 6,
};

// Drawing-interface fill types (drawing::Fill::type).
enum DrawingFillType : int
{
    DrawingFillNone = 0,
    DrawingFillSolid = 2,
    DrawingFillGradient = 5,
    DrawingFillBlip = 3, // the host's own
};

// Drawing kinds of a drawing shape: a preset geometry, a shape merged from others.
enum DrawingKind : int
{
    DrawingPreset = 1,
    DrawingMerged = 100,
};

// The selection's 32-bit type code: the kind in the high 16 bits, flags and a
// detail below. A text selection has kind 3 and flag 0x100; its detail
// 0x1105 is a text-frame selection that is no text selection.
constexpr unsigned SelectionKindShift = 16;
constexpr unsigned SelectionKindNone = 0;
constexpr unsigned SelectionKindShapes = 2;
constexpr unsigned SelectionKindText = 3;
constexpr unsigned SelectionTextFlag = 0x100;
constexpr unsigned SelectionTextFrameDetail = 0x1105;
constexpr unsigned selectionTypeCode(unsigned kind, unsigned low)
{
    return (kind << SelectionKindShift) | low;
}

// Shape creation (the object factory of a document): the type code asks for
// the application's default picture container (-1) or an auto shape (1); flag
// 1 places it at the selection.
constexpr long CreateDefaultContainer = -1;
constexpr long CreateAutoShape = 1;
constexpr long CreateAtSelection = 1;

// Kinds of the core application's object factory and file lists: the
// recent-file list and ranges from positions.
constexpr int FactoryRecentFiles = 234;
constexpr int FactoryRange = 9;

// The kinds a workbook's selection reports: cells, and two selections of text
// (a text box's text, a chart's text), each with its own text operations.
constexpr unsigned QirSelectionCells = 0x800002A3u;
constexpr unsigned QirSelectionShapeText = 0x800002FBu;
constexpr unsigned QirSelectionChartText = 0x8000034Au;

// The kinds of a cell value the cell-value visitor receives.
constexpr unsigned CellValueInteger = 0x04000000u;
constexpr unsigned CellValueNumber = 0x08000000u;
constexpr unsigned CellValueString = 0x10000000u;
constexpr unsigned CellValueBoolean = 0x02000000u; // the host's own
// The data type a cell range's value is written with (the default one).
constexpr long QirValueDefault = 10;
// A workbook's sheet indexes lie below this.
constexpr long QirMaxSheets = 65536;

// The word processor's wrap types: 3 a floating shape, 7 an inline one (in
// line with the text: its position cannot be read).
constexpr long WrapFloating = 3;
constexpr long WrapInline = 7;
// Position references of a floating shape: horizontal 2 (the page) and
// vertical 0 (the page) measure from the page's edge; any other from the
// margin, which lies MarginPoints inside it.
constexpr long ReferencePageHorizontal = 2;
constexpr long ReferencePageVertical = 0;
constexpr double MarginPoints = 72.0;
// The host option a reader sets on an inline shape while it reads it as floating.
constexpr long OptionInlineRead = 4;

// Information items of the word processor's selection.
constexpr long InformationPage = 3;
constexpr long InformationHorizontalPosition = 7;
constexpr long InformationVerticalPosition = 8;

// Properties of a drawing shape (drawing::AbstractShape::setShapeProperty):
// a default container is made with no fill and no line; 0 turns each off, so
// that the shape takes a fill (its object model's fill can be had) or a line.
constexpr int DrawingPropertyNoFill = 1;
constexpr int DrawingPropertyNoLine = 2;

// Geometry: drawing shapes are in 1/1440 inch, the object model in points.
constexpr double TwipsPerPoint = 20.0;

} // namespace codes
} // namespace khost
