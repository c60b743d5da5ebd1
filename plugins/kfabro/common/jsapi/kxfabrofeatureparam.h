// Which resource-process feature the selection of a main window supports
// (creative crop, partial zoom, collage, picture masks, the text kinds ...):
// the selection sorted into a feature type, the type's resource-type text
// and the feature names that apply to it.
//
// Feature types (KxFabroFeatureType): 0 nothing recognised, 1 a picture or a
// picture-filled shape, 2 a mask, 3 a picture with image properties, 4 a
// picture with its mask, 5 to 7 the mixer's kinds, 9 a text selection, 10 a
// table, 11 an icon, 12 a chart, 13 a text shape of no known kind, 14 to 17
// the text kinds font, text box, word art and bullet, 19 a diagram; 8 and 18
// never occur.
// Thread-safety: the UI thread, where the host's object model lives; the
// table of static names is built once, safely.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class KxMainWindow;
namespace oldapi {
class VmoShape;
}

enum KxFabroFeatureType
{
    FeatureNone = 0,
    FeaturePicture = 1,
    FeatureMask = 2,
    FeaturePictureFrame = 3,
    FeaturePictureMask = 4,
    FeaturePlacingPicture = 5,
    FeatureCreativeCrop = 6,
    FeaturePartialZoom = 7,
    FeatureTextSelection = 9,
    FeatureTable = 10,
    FeatureIcon = 11,
    FeatureChart = 12,
    FeatureText = 13,
    FeatureFont = 14,
    FeatureTextBox = 15,
    FeatureWordArt = 16,
    FeatureBullet = 17,
    FeatureRelatedDiagram = 19,
};

struct KxFabroFeatureParam
{
    int type = FeatureNone;
    QString diagramId; // as the picture mixer reports it
    int shapeId = 0;
    int shapeCount = 0; // of the selection's shape range
};

// The feature of the window's selection; the default record without window.
KxFabroFeatureParam getSelectionShapeSupportInfo(KxMainWindow *window);
// The resource-type text of a feature type ("pictures", "pictureframe", ...);
// empty for types without one.
QString featureTypeToResType(int type);
// The JSON text of the array of feature names of a type: its static names,
// then the text names the core library reports available.
QString collectFabroFeatures(int type);
QJsonArray staticFeatureList(int type);
QJsonArray textFeatureList(int type);
// The text kind of a shape (13 to 17): its shape tag's one text key, else
// by its font size and paragraph count in each application.
int textFeatureType(oldapi::VmoShape *shape);
// The shape tag of an object-model shape; empty without one.
QJsonObject readShapeTagObject(oldapi::VmoShape *shape);
// Whether the current selection is a text selection (kind 3 with the text
// flag, not a text frame's).
bool isTextSelection();
// Whether the selected picture's picture fill has image properties.
bool selectedPictureHasImageProperties();
