/*
 * Puts mask resources on pictures and slide backgrounds and checks the resulting shapes, fill,
 * selection, undo steps and returned code. A test opens a document for an application, registers
 * the host commands it needs on the window, selects a picture and calls the helper with a fill
 * file written to a temporary folder. In "vyp" the grouping goes through the window's "Group"
 * command, while the base helper groups without one. Tests of failures compare a snapshot taken
 * before the call with one taken after it.
 */
#include "documenttestsupport.h"

#include "kpicturemaskhelper.h"
#include "kxdrawingfill.h"

#include <kformattransguard.h>
#include <kmainwindow.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

namespace control = khost::control;

// The host's "Group" command: groups what the window has selected.
class GroupCommand : public KCommand
{
public:
    GroupCommand() : KCommand(QStringLiteral("Group"))
    {
        // The slot captures nothing: it reaches the selection through the active view, so the
        // shapes to group must be selected before the command is triggered.
        connect(this, &KCommand::triggered, this, [] {
            IKView *view = nullptr;
            oldapi::VmoSelection *selection = nullptr;
            oldapi::VmoShapeRange *range = nullptr;
            oldapi::VmoShape *group = nullptr;
            KxApplication::coreApplication()->get_ActiveView(&view);
            view->get_Selection(&selection);
            // Group() is tried only once there is a range. The range can exist although grouping
            // failed, so it is released outside this branch.
            if (SUCCEEDED(selection->get_ShapeRange(&range)) && SUCCEEDED(range->Group(&group))) {
                // Selecting the new group makes it the window's selection, which the main test
                // expects after addMask().
                group->Select(1);
                group->Release();
            }
            if (range)
                range->Release();
            selection->Release();
            view->Release();
        });
    }
    // Counts the refreshes, so that a test can tell that the command's state was brought up to
    // date before it was used; one mask gives one update.
    void updateState() override { ++updates; }
    int updates = 0;
};

class PictureMasks : public doctest::DocumentTest
{
protected:
    // The default fill is blue with an alpha of 50000 out of 100000, which is half opaque. Each
    // call writes the same mask.xml again, so a later call replaces the content of an earlier one.
    QString
    maskFile(const char *xml =
                 R"(<a:solidFill><a:srgbClr val="0000ff"><a:alpha val="50000"/></a:srgbClr></a:solidFill>)")
    {
        QFile file(dir.filePath(QStringLiteral("mask.xml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // The file is closed and flushed when it goes out of scope here, so the helper reads the
        // whole text.
        return file.fileName();
    }
    KxShapePtr selectedPicture(const char *name = "Picture 1")
    {
        KxShapePtr picture = addPicture(QLatin1String(name), QRectF(40, 30, 120, 90),
                                        doctest::solidImage(160, 120, 0xffff0000));
        select({picture});
        return picture;
    }

    QTemporaryDir dir;
    // The context hangs below the window as its child. As a member of the derived fixture it is
    // destroyed before the members of the base class, so the window does not delete it.
    QObject context{&window};
};

// The main road: a mask resource over a selected picture on a slide.
TEST_F(PictureMasks, AMaskOverASelectedPictureOnASlideIsOneUndoStep)
{
    open("vyp");
    auto *group = new GroupCommand;
    window.commands()->addCommand(group);
    KxShapePtr picture = selectedPicture();
    const QString path = maskFile();

    ASSERT_EQ(pictureMaskHelper()->addMask(&context, path), MaskApplied);

    // The picture and its mask must end up inside one top-level shape, not beside each other.
    ASSERT_EQ(document->shapes(0).size(), 1);
    const KxShapePtr masked = document->shapes(0).first();
    ASSERT_TRUE(masked->isGroup());
    ASSERT_EQ(masked->members.size(), 2);
    // The group holds the very same picture node, not a copy. The picture comes first and the mask
    // second, so the mask is painted on top.
    EXPECT_EQ(masked->members.at(0), picture);
    const KxShapePtr mask = masked->members.at(1);
    // The name is "normalMask_" followed by the picture's name. This application also stores it as
    // a tag, the mark by which its helper recognises masks.
    EXPECT_EQ(mask->name, QStringLiteral("normalMask_Picture 1"));
    EXPECT_EQ(mask->tags.value(QStringLiteral("maskTag")).toString(), QStringLiteral("normalMask_Picture 1"));
    EXPECT_EQ(mask->geometry, picture->geometry) << "it lies exactly over the picture";
    ASSERT_EQ(mask->fill.type(), khost::codes::DrawingFillSolid);
    // Half of 255 is 127.5, which becomes an alpha of 128.
    EXPECT_EQ(mask->fill.color().toQColor().rgba(), qRgba(0, 0, 255, 128));
    EXPECT_EQ(group->updates, 1);
    EXPECT_EQ(control::selectedShapes(&window), QList<KxShapePtr>{masked});
    // Adding the shape, filling it and grouping it are folded into one step, so a single undo
    // takes back all of it.
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("add mask")});

    // The masked picture paints the mask over the picture.
    const QImage painted = control::paintShapes({masked}, QRectF(800, 600, 2400, 1800), QSize(24, 18));
    // The painted area is the picture's rectangle in twips, 20 to a point: 40 gives 800 and 120
    // gives 2400. Blue with alpha 128 over opaque red leaves 127 of the red and adds 128 of blue;
    // the tolerance of 2 allows for rounding.
    const QColor middle(painted.pixel(12, 9));
    EXPECT_NEAR(middle.red(), 127, 2);
    EXPECT_NEAR(middle.blue(), 128, 2);

    ASSERT_TRUE(document->undo());
    // Undo dissolves the group as well, and the original picture node is back at the top level.
    EXPECT_EQ(document->shapes(0), QList<KxShapePtr>{picture});
    EXPECT_TRUE(document->undoStepNames().isEmpty());
}

TEST_F(PictureMasks, WithoutAnEnabledGroupCommandTheMaskIsSelected)
{
    open("vyp");
    auto *group = new GroupCommand;
    // A disabled command is not a failure: the mask is still applied, but stays a second top-level
    // shape and becomes the selection instead of a group.
    group->setEnabled(false);
    window.commands()->addCommand(group);
    selectedPicture();
    ASSERT_EQ(pictureMaskHelper()->addMask(&context, maskFile()), MaskApplied);
    EXPECT_EQ(document->shapes(0).size(), 2) << "not grouped";
    const QList<KxShapePtr> selected = control::selectedShapes(&window);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->name, QStringLiteral("normalMask_Picture 1"));
}

// One way for addMask() to fail: whether a picture is selected, whether the mask file exists, and
// the code expected for that.
struct AddFailureCase
{
    const char *name;
    const char *application;
    bool select;
    bool writeFile;
    int code;
};

void PrintTo(const AddFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddMaskFailures : public PictureMasks, public ::testing::WithParamInterface<AddFailureCase>
{
};

// Each failure answers its code and leaves the document as it was: no shape,
// no step (the presentation's helper too, whose mask would keep no fill).
TEST_P(AddMaskFailures, LeaveTheDocumentAsItWas)
{
    const AddFailureCase &c = GetParam();
    open(c.application);
    window.commands()->addCommand(new GroupCommand);
    KxShapePtr picture =
        addPicture(QStringLiteral("P"), QRectF(0, 0, 50, 50), doctest::solidImage(5, 5, 0xff00ff00));
    if (c.select)
        select({picture});
    // A written file holds a pattern fill without any content, which the helper refuses; otherwise
    // the path names a file that was never created.
    const QString path =
        c.writeFile ? maskFile("<a:pattFill/>") : dir.filePath(QStringLiteral("missing.xml"));
    const QString before = doctest::snapshot(document);
    EXPECT_EQ(pictureMaskHelper()->addMask(&context, path), c.code);
    EXPECT_EQ(doctest::snapshot(document), before);
}

// The rows with nothing selected also write the refused fill, yet expect MaskNoPicture: the
// missing picture is reported ahead of the bad file.
const AddFailureCase kAddFailureCases[] = {
    {"NothingSelectedInTheWordProcessor", "zolq", false, true, MaskNoPicture},
    {"NothingSelectedInThePresentation", "vyp", false, true, MaskNoPicture},
    {"MissingFileInTheSpreadsheet", "qir", true, false, MaskFileMissing},
    {"MissingFileInTheWordProcessor", "zolq", true, false, MaskFileMissing},
    {"MissingFileInThePresentation", "vyp", true, false, MaskFileMissing},
    {"NoFillInThePresentation", "vyp", true, true, MaskFileInvalid},
    {"NoFillInTheWordProcessor", "zolq", true, true, MaskFileInvalid},
};

INSTANTIATE_TEST_SUITE_P(Cases, AddMaskFailures, ::testing::ValuesIn(kAddFailureCases),
                         [](const ::testing::TestParamInfo<AddFailureCase> &info) {
                             return info.param.name;
                         });

struct BaseCase
{
    const char *name;
    const char *application;
    int preset; // of the new mask
};

// The spreadsheet's default container takes no fill: the mask fails and nothing stays.
TEST_F(PictureMasks, TheSpreadsheetsMaskWithoutFillIsNoMask)
{
    open("qir");
    selectedPicture();
    const QString before = doctest::snapshot(document);
    // The file is valid here, so the failure comes only after the fill has been tried on the new
    // shape. The matching snapshots show that this shape is taken away again.
    EXPECT_EQ(pictureMaskHelper()->addMask(&context, maskFile()), MaskFillNotSet);
    EXPECT_EQ(doctest::snapshot(document), before);
}

void PrintTo(const BaseCase &c, std::ostream *os)
{
    *os << c.name;
}

class BaseMasks : public PictureMasks, public ::testing::WithParamInterface<BaseCase>
{
};

TEST_P(BaseMasks, AreNamedForThePictureAndGroupedWithIt)
{
    const BaseCase &c = GetParam();
    open(c.application);
    KxShapePtr picture = selectedPicture("Pic");
    // No "Group" command is registered in this test, so the grouping checked below is the base
    // helper's own work.
    ASSERT_EQ(pictureMaskHelper()->addMask(&context, maskFile()), MaskApplied);
    ASSERT_EQ(document->shapes(0).size(), 1);
    const KxShapePtr masked = document->shapes(0).first();
    ASSERT_EQ(masked->members.size(), 2);
    const KxShapePtr mask = masked->members.at(1);
    EXPECT_EQ(mask->name, QStringLiteral("normalMask_Pic"));
    // The base helper marks a mask by its name alone and writes no tag.
    EXPECT_TRUE(mask->tags.isEmpty());
    EXPECT_EQ(mask->geometry, picture->geometry);
    EXPECT_EQ(mask->presetGeometry, c.preset);
    EXPECT_EQ(mask->fill.type(), khost::codes::DrawingFillSolid);
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("add mask")});
    EXPECT_EQ(control::selectedShapes(&window), QList<KxShapePtr>{masked});

    // The mask's picture is found by the mask's name; the selected picture is its own.
    oldapi::VmoShape *found = nullptr;
    select({masked});
    // The selected group leads to its mask "normalMask_Pic", and the part after the underscore,
    // "Pic", is the name of the picture to find.
    pictureMaskHelper()->findMaskedPicture(&context, &found);
    EXPECT_EQ(doctest::nameOf(found), QStringLiteral("Pic"));
    found->Release();
    drawing::AbstractShape *core = nullptr;
    pictureMaskHelper()->maskedPictureDrawingShape(&context, &core);
    ASSERT_NE(core, nullptr);
    // The mask has a solid fill, so a picture in the core shape tells that the masked picture was
    // returned and not the mask.
    EXPECT_FALSE(core->picture().isNull());
}

const BaseCase kBaseCases[] = {{"WordProcessor", "zolq", 4}};

INSTANTIATE_TEST_SUITE_P(Cases, BaseMasks, ::testing::ValuesIn(kBaseCases),
                         [](const ::testing::TestParamInfo<BaseCase> &info) { return info.param.name; });

TEST_F(PictureMasks, ASelectedMaskFindsItsPictureByName)
{
    open("zolq");
    KxShapePtr picture =
        addPicture(QStringLiteral("normalMask"), QRectF(0, 0, 10, 10), doctest::solidImage(2, 2, 0xff00ff00));
    picture->name = QStringLiteral("normalMask");
    KxShapePtr mask = addShape(QStringLiteral("normalMask"), QRectF(0, 0, 10, 10));
    // Without an underscore there is no prefix to cut off, so "normalMask" itself is the name that
    // is searched for.
    select({mask});
    oldapi::VmoShape *found = nullptr;
    pictureMaskHelper()->findMaskedPicture(&context, &found);
    ASSERT_NE(found, nullptr) << "a whole name is its own key";
    EXPECT_EQ(doctest::nameOf(found), QStringLiteral("normalMask"));
    found->Release();
}

TEST_F(PictureMasks, AMergedMixerPictureIsMovedBeforeItIsMasked)
{
    open("vyp");
    window.commands()->addCommand(new GroupCommand);
    KxShapePtr composed = addPicture(QStringLiteral("Composed"), QRectF(100, 100, 72, 72),
                                     doctest::solidImage(96, 96, 0xff00ff00));
    composed->maskPicture = true;
    // The test selects nothing itself; a merged picture that is the mixer's current shape is
    // enough for addMask() to work on.
    control::setMixerCurrentShape(document, composed);
    ASSERT_EQ(pictureMaskHelper()->addMask(&context, maskFile()), MaskApplied);
    const KxShapePtr masked = document->shapes(0).last();
    ASSERT_TRUE(masked->isGroup());
    // 100 plus 50 gives 150 on both axes and the size stays 72. The mask takes the geometry after
    // the move, so the two still lie exactly over each other, and the move belongs to the same
    // undo step.
    EXPECT_EQ(masked->members.first()->geometry, QRectF(150, 150, 72, 72)) << "50 points right and down";
    EXPECT_EQ(masked->members.at(1)->geometry, QRectF(150, 150, 72, 72));
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("add mask")});
}

class BackgroundMasks : public PictureMasks
{
protected:
    void SetUp() override
    {
        open("vyp");
        // 14399.9 / 20 is 719.995 points, which tells cutting from rounding: the mask must be 719
        // wide, not 720. The height, 10800 / 20, is exactly 540.
        document->setPageSizeTwips(QSizeF(14399.9, 10800));
    }
};

TEST_F(BackgroundMasks, CoverTheWholeSlideInWholePoints)
{
    auto *change = new KCommand(QStringLiteral("ChangeBackgroundPicture"));
    // The path is on the command only while it runs, so the slot has to copy it; after the call
    // the property must be empty again.
    QString seenPath;
    QObject::connect(change, &KCommand::triggered, change,
                     [&] { seenPath = change->property("fabroPicPath").toString(); });
    window.commands()->addCommand(change);
    const QString picturePath = maskFile(); // any existing file
    ASSERT_EQ(
        KPictureMaskVypHelper::instance()->applyBackgroundPictureMask(picturePath, maskFile(), &context),
        MaskApplied);
    EXPECT_EQ(seenPath, QFileInfo(picturePath).absoluteFilePath());
    EXPECT_TRUE(change->property("fabroPicPath").toString().isEmpty());
    ASSERT_EQ(document->shapes(0).size(), 1);
    const KxShapePtr mask = document->shapes(0).first();
    // The background mask carries exactly this tag, without a picture name behind it.
    EXPECT_EQ(mask->tags.value(QStringLiteral("maskTag")).toString(), QStringLiteral("bgMask"));
    EXPECT_EQ(mask->geometry, QRectF(0, 0, 719, 540)) << "14399.9 twips are 719 points";
    EXPECT_TRUE(mask->visible);
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Picture mask")});
    EXPECT_EQ(control::selectedShapes(&window), QList<KxShapePtr>{mask});

    // A second one reuses the slide's background mask; a background mask masks no picture.
    ASSERT_EQ(KPictureMaskVypHelper::instance()->applyBackgroundPictureMask(QString(), maskFile(), &context),
              MaskApplied);
    EXPECT_EQ(document->shapes(0).size(), 1);
    // The count is still the 1 of the first call.
    EXPECT_EQ(change->runCount(), 1) << "no picture: the command is not run";
    oldapi::VmoShape *found = nullptr;
    KPictureMaskVypHelper::instance()->findMaskedPicture(&context, &found);
    // The background mask is the current selection, but its tag names no picture, so the pointer
    // stays null.
    EXPECT_EQ(found, nullptr);
}

TEST_F(BackgroundMasks, APicturePathThatIsNoFileNeverReachesTheCommand)
{
    auto *change = new KCommand(QStringLiteral("ChangeBackgroundPicture"));
    window.commands()->addCommand(change);
    // The temporary folder exists, so a check for mere existence would let it through. The mask is
    // applied all the same; only the picture is left out.
    EXPECT_EQ(KPictureMaskVypHelper::instance()->applyBackgroundPictureMask(dir.path(), maskFile(), &context),
              MaskApplied);
    EXPECT_EQ(change->runCount(), 0) << "a folder";
    EXPECT_EQ(KPictureMaskVypHelper::instance()->applyBackgroundPictureMask(
                  dir.filePath(QStringLiteral("none.png")), maskFile(), &context),
              MaskApplied);
    EXPECT_EQ(change->runCount(), 0) << "no such file";
}

TEST_F(BackgroundMasks, ASelectedPictureBecomesTheBackgroundUnderTheMask)
{
    // This command has no slot and does nothing but count its runs.
    auto *setBackground = new KCommand(QStringLiteral("SetBackGround"));
    window.commands()->addCommand(setBackground);
    selectedPicture();
    ASSERT_EQ(KPictureMaskVypHelper::instance()->applySelectionBackgroundMask(&context, maskFile()),
              MaskApplied);
    EXPECT_EQ(setBackground->runCount(), 1);
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Picture mask")});
    // Since the command changes nothing here, the picture stays on the slide and the mask is the
    // second shape.
    EXPECT_EQ(document->shapes(0).size(), 2);
}

TEST_F(BackgroundMasks, AFailedFillLeavesNoBackgroundMask)
{
    const QString before = doctest::snapshot(document);
    // The refused fill decides the result, and no half-made mask stays on the slide.
    EXPECT_EQ(
        KPictureMaskVypHelper::instance()->applySelectionBackgroundMask(&context, maskFile("<a:blipFill/>")),
        MaskFileInvalid);
    EXPECT_EQ(doctest::snapshot(document), before);
}

TEST_F(BackgroundMasks, TheBaseHelperHasNone)
{
    // The presentation stays open; only the name changes, which is enough for pictureMaskHelper()
    // to return the base helper. Its two background methods answer 0 and add no shape.
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_EQ(pictureMaskHelper()->applyBackgroundPictureMask(QString(), maskFile(), &context), 0);
    EXPECT_EQ(pictureMaskHelper()->applySelectionBackgroundMask(&context, maskFile()), 0);
    EXPECT_TRUE(document->shapes(0).isEmpty());
}

} // namespace
