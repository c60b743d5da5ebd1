// The stand-in core library of the resource service: one feature per
// resource type it serves, each applying a downloaded resource to the active
// document of the core application.
//
// A feature reads only the keys its type's handler wrote into the request
// ("extInfo"): "resTLPath" and "resFontList" for a text box, "resZipPath" and
// "onlineFontZipPath" for word art, "picMaskPath" and "picPath" for a picture
// mask, the template's "file_name" for a smart template, and the path the
// bridge hands it (the handler's "resourcePath") for the other types. Each
// file must be an existing regular file; a text is read up to a bound.
// Every change of the document is one undo step named for the type.
#include <kcoreapplication.h>
#include <kfabrocore.h>
#include <kformattransguard.h>
#include <khost/control/document.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Codes of this library: 0 applied.
enum ApplyCode
{
    Applied = 0,
    NoDocument = 20,
    NoFile = 21,
    BadFile = 22,
    WrongApplication = 23,
};

// The service's type numbers of the types served here.
enum ResourceType
{
    Charts = 0,
    SmartGraph = 1,
    Font = 2,
    Icons = 3,
    Pictures = 4,
    Sound = 5,
    TextBox = 6,
    WordArt = 7,
    Template = 8,
    SmartTemplate = 9,
    PictureFrame = 10,
    PictureMask = 11,
    DataReport = 13,
    Video = 15,
};

constexpr qint64 kMaxTextBytes = 1 << 20;
constexpr qint64 kMaxPictureBytes = 64 << 20;

bool isRegularFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QVariantMap resInfoOf(const QVariantMap &args)
{
    return args.value(QStringLiteral("resInfo")).toMap();
}

QImage readPicture(const QString &path)
{
    if (!isRegularFile(path) || QFileInfo(path).size() > kMaxPictureBytes)
        return QImage();
    QImageReader reader(path);
    return reader.read();
}

bool readText(const QString &path, QString *text)
{
    if (!isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = QString::fromUtf8(file.read(kMaxTextBytes)).trimmed();
    return true;
}

// Where an inserted shape goes: over the selected shape, else in the page's middle.
QRectF placeAtSelection(KxDocument *document, const QSizeF &size)
{
    const QList<KxShapePtr> selected = khost::control::selectedShapes(KxApplication::currentMainWindow());
    if (!selected.isEmpty())
        return QRectF(selected.first()->geometry.topLeft(), size);
    const QSizeF page = document->pageSizeTwips() / khost::codes::TwipsPerPoint;
    return QRectF(QPointF((page.width() - size.width()) / 2, (page.height() - size.height()) / 2), size);
}

// Inserts one shape on the current page in one undo step and selects it.
int insertShape(const QString &stepName, const KxShapePtr &shape)
{
    KCoreApplication *app = KCoreApplication::instance();
    KxDocument *document = app ? app->activeDocument() : nullptr;
    if (!document)
        return NoDocument;
    if (document->kind() == KxDocument::Presentation && document->slideCount() == 0)
        return NoDocument;
    KFormatTransGuard guard(app, stepName);
    if (shape->geometry.isNull() || shape->geometry.topLeft().isNull())
        shape->geometry = placeAtSelection(document, shape->geometry.size());
    if (!document->insertShape(document->currentPage(), shape))
        return NoDocument;
    guard.commit();
    khost::control::selectModelShapes(KxApplication::currentMainWindow(), document, {shape});
    return Applied;
}

KxShapePtr pictureShape(const QImage &image, const QString &name)
{
    auto shape = KxShapePtr::create();
    shape->type = khost::codes::ShapePicture;
    shape->name = name;
    shape->geometry = QRectF(0, 0, image.width() * 0.75, image.height() * 0.75); // 96 dpi pixels to points
    shape->picture = drawing::PictureLayer(image, 1);
    shape->objectFillType = khost::codes::ObjectFillPicture;
    return shape;
}

int applyPicture(const QString &path, const QString &stepName)
{
    const QImage image = readPicture(path);
    if (image.isNull())
        return isRegularFile(path) ? BadFile : NoFile;
    return insertShape(stepName, pictureShape(image, QFileInfo(path).fileName()));
}

int applyTextBox(const QVariantMap &args)
{
    QString text;
    if (!readText(args.value(QStringLiteral("resTLPath")).toString(), &text))
        return NoFile;
    auto shape = KxShapePtr::create();
    shape->type = khost::codes::ShapeTextBox;
    shape->name = QStringLiteral("Text Box");
    shape->paragraphs = text.split(QLatin1Char('\n'));
    shape->fontSize = 18;
    shape->geometry = QRectF(0, 0, 300, 100);
    for (const QVariant &font : args.value(QStringLiteral("resFontList")).toList()) {
        const QString package = font.toMap().value(QStringLiteral("resFontZipPath")).toString();
        if (isRegularFile(package))
            shape->tags.insert(QStringLiteral("font"), font.toMap().value(QStringLiteral("fontInfo")).toMap().value(QStringLiteral("name")));
    }
    return insertShape(QStringLiteral("Insert Text Box"), shape);
}

int applyWordArt(const QVariantMap &args)
{
    const QString package = args.value(QStringLiteral("resZipPath")).toString();
    if (!isRegularFile(package))
        return NoFile;
    auto shape = KxShapePtr::create();
    shape->type = khost::codes::ShapeTextEffect;
    shape->name = QFileInfo(package).completeBaseName();
    shape->paragraphs = QStringList{shape->name};
    shape->geometry = QRectF(0, 0, 300, 80);
    const QString font = args.value(QStringLiteral("onlineFontZipPath")).toString();
    if (isRegularFile(font))
        shape->tags.insert(QStringLiteral("font"), QFileInfo(font).completeBaseName());
    return insertShape(QStringLiteral("Insert Word Art"), shape);
}

int applyPictureMask(const QVariantMap &args)
{
    const QImage mask = readPicture(args.value(QStringLiteral("picMaskPath")).toString());
    if (mask.isNull())
        return NoFile;
    const QString picPath = args.value(QStringLiteral("picPath")).toString();
    KxShapePtr shape;
    if (isRegularFile(picPath)) {
        const QImage picture = readPicture(picPath);
        if (picture.isNull())
            return BadFile;
        shape = pictureShape(picture, QStringLiteral("normalMask_picture"));
    } else {
        shape = pictureShape(mask, QStringLiteral("normalMask_picture"));
    }
    drawing::Fill fill(khost::codes::DrawingFillBlip);
    fill.setBlip(drawing::Blip(drawing::PictureLayer(mask, 2)));
    shape->fill = fill;
    return insertShape(QStringLiteral("Insert Mask"), shape);
}

int openDocument(const QString &path)
{
    if (!isRegularFile(path))
        return NoFile;
    if (!KCoreApplication::instance())
        return NoDocument;
    KxDocument *document = khost::control::openDocument(QFileInfo(path).fileName());
    if (!document)
        return NoDocument;
    document->setFullName(path);
    if (document->kind() == KxDocument::Presentation)
        document->addSlide();
    return Applied;
}

int applySmartTemplate(const QVariantMap &args)
{
    const QVariantMap resInfo = resInfoOf(args);
    const QString file = resInfo.value(QStringLiteral("template")).toMap().value(QStringLiteral("file_name")).toString();
    return openDocument(file);
}

int applyChart(const QString &path, bool diagram)
{
    if (!isRegularFile(path))
        return NoFile;
    auto shape = KxShapePtr::create();
    shape->type = diagram ? khost::codes::ShapeDiagram : khost::codes::ShapeChart;
    shape->hasChart = !diagram;
    shape->name = QFileInfo(path).fileName();
    shape->geometry = QRectF(0, 0, 360, 216);
    return insertShape(diagram ? QStringLiteral("Insert Diagram") : QStringLiteral("Insert Chart"), shape);
}

int applyMedia(const QString &path, const QString &stepName)
{
    if (!isRegularFile(path))
        return NoFile;
    auto shape = KxShapePtr::create();
    shape->type = khost::codes::ShapeAuto;
    shape->name = QFileInfo(path).fileName();
    shape->geometry = QRectF(0, 0, 48, 48);
    return insertShape(stepName, shape);
}

QStringList &installedFonts()
{
    static QStringList fonts;
    return fonts;
}

class Feature final : public KFabroCoreFeature
{
public:
    explicit Feature(int type) : m_type(type) {}

    bool isAvailable(int flags) override { return flags == 0; }
    int apply(const QString &path, const QVariantMap &applyMap) override
    {
        const QVariantMap args = applyMap.value(QStringLiteral("extInfo")).toMap();
        switch (m_type) {
        case Pictures:
            return applyPicture(path, QStringLiteral("Insert Picture"));
        case Icons:
            return applyPicture(path, QStringLiteral("Insert Icon"));
        case PictureFrame:
            return applyPicture(path, QStringLiteral("Insert Picture Frame"));
        case PictureMask:
            return applyPictureMask(args);
        case TextBox:
            return applyTextBox(args);
        case WordArt:
            return applyWordArt(args);
        case Template:
        case DataReport:
            return openDocument(path);
        case SmartTemplate:
            return applySmartTemplate(args);
        case Charts:
            return applyChart(path, false);
        case SmartGraph:
            return applyChart(path, true);
        case Sound:
            return applyMedia(path, QStringLiteral("Insert Sound"));
        case Video:
            return applyMedia(path, QStringLiteral("Insert Video"));
        case Font:
            if (!isRegularFile(path))
                return NoFile;
            installedFonts().append(QFileInfo(path).completeBaseName());
            return Applied;
        default:
            return WrongApplication;
        }
    }
    QVariantMap infoMap() override { return {{QStringLiteral("type"), m_type}, {QStringLiteral("available"), true}}; }

private:
    const int m_type;
};

class Instance final : public KFabroCoreInstance
{
public:
    Instance()
    {
        for (int type : {Charts, SmartGraph, Font, Icons, Pictures, Sound, TextBox, WordArt, Template, SmartTemplate,
                         PictureFrame, PictureMask, DataReport, Video})
            m_features.insert(type, new Feature(type));
    }

    KFabroCoreFeature *feature(int resourceType) override { return m_features.value(resourceType); }
    QObject *userInfoBroadcaster() override { return &m_broadcaster; }

private:
    QHash<int, Feature *> m_features; // live with the process, as the instance
    KFabroUserInfoBroadcaster m_broadcaster;
};

} // namespace

STANDIN_EXPORT KFabroCoreInstance *CreateFabroCoreInstance()
{
    static auto *instance = new Instance; // the library's one instance, for the process
    return instance;
}

// The fonts the font feature installed, for tests.
STANDIN_EXPORT const QStringList *kfabroCoreInstalledFonts()
{
    return &installedFonts();
}
