/*
 * Loads the core library at run time and applies its features by type number, then checks what
 * each did to the open document. The fixture writes small input files into a temporary directory
 * and passes their paths either as the direct path or inside the extInfo map. A feature answers 0
 * on success; picture, text and word art types add shapes to the slide, while the template types
 * open another document. Setup opens the document, adds its slide and makes the window current
 * before a feature is applied.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kfabrocore.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QTemporaryDir>

namespace control = khost::control;

namespace {

// Codes of the stand-in library.
constexpr int kNoFile = 21;

// The library object is static, so loading happens once and later calls only resolve the factory
// and call it again. Gives null if the library or the factory symbol is missing, which SetUp turns
// into a fatal failure.
KFabroCoreInstance *coreInstance()
{
    static QLibrary library(QStringLiteral(KFABRO_CORE_STANDIN));
    if (!library.isLoaded() && !library.load())
        return nullptr;
    auto factory = reinterpret_cast<CreateFabroCoreInstanceFunction>(library.resolve(kFabroCoreFactoryName));
    return factory ? factory() : nullptr;
}

class StandInCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        core = coreInstance();
        ASSERT_NE(core, nullptr);
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        document = control::openDocument(QStringLiteral("deck.pptx"));
        document->addSlide();
        control::setCurrentMainWindow(&window);
    }
    void TearDown() override { QCoreApplication::setApplicationName(QString()); }

    // The file is closed when the local object goes out of scope, so the bytes are on disk before
    // a feature reads the returned path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // PNG is lossless, so tests can compare the pixels read back with exact colours.
    QString writePicture(const QString &name, QRgb colour)
    {
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // The type both picks the feature and travels in its arguments. A missing feature gives -1,
    // which differs from success (0) and from kNoFile.
    int apply(int type, const QString &path, const QVariantMap &extInfo)
    {
        KFabroCoreFeature *feature = core->feature(type);
        EXPECT_NE(feature, nullptr);
        return feature ? feature->apply(path, {{QStringLiteral("type"), type}, {QStringLiteral("extInfo"), extInfo}}) : -1;
    }

    QTemporaryDir dir;
    KFabroCoreInstance *core = nullptr;
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
};

TEST_F(StandInCoreTest, APictureBecomesAPictureShapeWithTheFilesPixelsInOneStep)
{
    const QString path = writePicture(QStringLiteral("p.png"), qRgb(0, 128, 255));
    ASSERT_EQ(apply(4, path, {}), 0);
    const QList<KxShapePtr> shapes = document->shapes(0);
    ASSERT_EQ(shapes.size(), 1);
    EXPECT_EQ(shapes.first()->type, khost::codes::ShapePicture);
    const QImage pixels = shapes.first()->picture.image();
    ASSERT_EQ(pixels.size(), QSize(4, 2));
    // Position (3, 1) is the last pixel of the 4 by 2 picture, counting from 0.
    EXPECT_EQ(pixels.pixel(3, 1), qRgb(0, 128, 255));
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Picture")});
    EXPECT_EQ(control::selectedShapes(&window), shapes) << "the new shape is selected";
    ASSERT_TRUE(document->undo());
    EXPECT_TRUE(document->shapes(0).isEmpty());
}

TEST_F(StandInCoreTest, AFolderOrAMissingFileIsNoResource)
{
    // The folder exists and the other path does not, yet both give the same code. Neither call may
    // leave a shape or an undo step behind.
    EXPECT_EQ(apply(4, dir.path(), {}), kNoFile);
    EXPECT_EQ(apply(4, dir.filePath(QStringLiteral("none.png")), {}), kNoFile);
    EXPECT_TRUE(document->shapes(0).isEmpty());
    EXPECT_TRUE(document->undoStepNames().isEmpty());
}

TEST_F(StandInCoreTest, EachTypeReadsOnlyItsOwnKeysAndNeverThePagesPath)
{
    const QString text = writeFile(QStringLiteral("box.txt"), "Hello\nworld");
    const QString mask = writePicture(QStringLiteral("mask.png"), qRgb(1, 2, 3));
    const QString picture = writePicture(QStringLiteral("pic.png"), qRgb(4, 5, 6));
    const QString art = writeFile(QStringLiteral("art.zip"), "zip");
    const QString deck = writeFile(QStringLiteral("t.pptx"), "deck");
    const QVariantMap pageInfo{{QStringLiteral("resourcePath"), text}};
    // Each row holds the keys that its type reads. The smart template finds its file three levels
    // down: resInfo, then template, then file_name. It comes last because it makes another
    // document active.
    const struct
    {
        const char *name;
        int type;
        QVariantMap ownKeys;
    } cases[] = {
        {"text box", 6, {{QStringLiteral("resTLPath"), text}}},
        {"word art", 7, {{QStringLiteral("resZipPath"), art}}},
        {"picture mask", 11, {{QStringLiteral("picMaskPath"), mask}, {QStringLiteral("picPath"), picture}}},
        {"smart template", 9,
         {{QStringLiteral("resInfo"),
           QVariantMap{{QStringLiteral("template"), QVariantMap{{QStringLiteral("file_name"), deck}}}}}}},
    };
    for (const auto &c : cases) {
        // The page's own "resourcePath", and the same as the bridge's path: neither counts.
        EXPECT_EQ(apply(c.type, text, {{QStringLiteral("resInfo"), pageInfo}}), kNoFile) << c.name;
        // The direct path is empty here, so success can only come from the type's own keys.
        EXPECT_EQ(apply(c.type, QString(), c.ownKeys), 0) << c.name;
    }
    const QList<KxShapePtr> shapes = document->shapes(0);
    // Four cases succeed but only three add a shape; the smart template opens a document instead.
    ASSERT_EQ(shapes.size(), 3);
    EXPECT_EQ(shapes[0]->type, khost::codes::ShapeTextBox);
    EXPECT_EQ(shapes[0]->paragraphs, (QStringList{QStringLiteral("Hello"), QStringLiteral("world")}));
    EXPECT_EQ(shapes[1]->type, khost::codes::ShapeTextEffect);
    // The two paths end in different places: picPath supplies the picture itself and picMaskPath
    // the image of the fill. Their distinct colours would reveal a swap.
    EXPECT_EQ(shapes[2]->picture.image().pixel(0, 0), qRgb(4, 5, 6));
    EXPECT_EQ(shapes[2]->fill.blip().imageLayer().image().pixel(0, 0), qRgb(1, 2, 3));
    KCoreApplication *live = KCoreApplication::instance();
    ASSERT_NE(live->activeDocument(), document) << "the smart template opened a document";
    EXPECT_EQ(live->activeDocument()->fullName(), deck);
}

TEST_F(StandInCoreTest, ATemplateOpensTheDocumentItNames)
{
    const QString path = writeFile(QStringLiteral("report.docx"), "doc");
    // Type 8 takes its document from the direct path, which type 9 ignores.
    ASSERT_EQ(apply(8, path, {}), 0);
    EXPECT_EQ(app.activeDocument()->name(), QStringLiteral("report.docx"));
}

} // namespace
