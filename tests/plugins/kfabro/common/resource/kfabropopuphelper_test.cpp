/*
 * Checks when the switch of picture processing may be offered, how a refusal is remembered and how
 * the switch reaches a host command. The helper's question takes no picture: it judges the current
 * selection, so a test selects first and asks afterwards. A refusal is written as a tag into the
 * picture's empty description, or kept in memory when the description already holds the user's
 * text. The command is found by name among those of the window, where the fixture registers it.
 */
#include "documenttestsupport.h"

#include "kfabropopuphelper.h"
#include "kxshapetag.h"

#include <kmainwindow.h>

#include <testsupport.h>

namespace {

namespace control = khost::control;

// A host command that takes the switch; its state follows `enabledAfterUpdate`.
class SwitchCommand : public KCommand
{
    Q_OBJECT
public:
    SwitchCommand() : KCommand(QStringLiteral("PicProcess")) {}
    // A change of enabledAfterUpdate shows only once updateState is called, so a helper that
    // skipped the update would go by the earlier state.
    void updateState() override { setEnabled(enabledAfterUpdate); }
    bool enabledAfterUpdate = true;
    QStringList received;

public slots:
    // Keeps each process in order of arrival, so a test can tell one call from several.
    void onSwitchProcess(const QString &process) { received.append(process); }
};

class SwitchPopup : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        // Gives the presentation an active first slide, the page on which addPicture places its
        // shapes.
        open("vyp");
        command = new SwitchCommand;
        window.commands()->addCommand(command);
    }
    // Adds a picture of width by height pixels and makes it the whole selection. Its frame stays
    // 50 by 50, so differences in the offer come from the pixels, not from the size on the slide.
    // The name holds the width alone: 180 by 160 and 180 by 170 are both "P180".
    KxShapePtr selectPicture(int width, int height)
    {
        KxShapePtr picture = addPicture(QStringLiteral("P%1").arg(width), QRectF(0, 0, 50, 50),
                                        doctest::solidImage(width, height, 0xff00ff00));
        select({picture});
        return picture;
    }

    KFabroPopupHelper helper;
    SwitchCommand *command = nullptr;
};

TEST_F(SwitchPopup, AMiddleSizedPictureIsOfferedUntilTheUserRefusesOnce)
{
    KxShapePtr picture = selectPicture(180, 160);
    EXPECT_TRUE(helper.canShowSwitchProcess());
    helper.disableSwitchProcess(&window, QStringLiteral("PicProcess"));
    EXPECT_FALSE(helper.canShowSwitchProcess());
    // The refusal travels with the picture, as the value "1" under "onceSwitch" in the tag held by
    // its description.
    EXPECT_EQ(decodeShapeTag(picture->description).value(QStringLiteral("onceSwitch")).toString(),
              QStringLiteral("1"));
    EXPECT_TRUE(document->undoStepNames().isEmpty()) << "the refusal is no edit of the user's";
    // The new picture replaces the refused one in the selection and carries no tag, so it is
    // offered again.
    selectPicture(170, 170);
    EXPECT_TRUE(helper.canShowSwitchProcess()) << "once per picture";
}

struct OfferCase
{
    const char *name;
    int width;
    int height;
    bool offered;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of its raw bytes.
void PrintTo(const OfferCase &c, std::ostream *os)
{
    *os << c.name;
}

class SwitchOffer : public SwitchPopup, public ::testing::WithParamInterface<OfferCase>
{
};

TEST_P(SwitchOffer, FollowsTheSizeClass)
{
    const OfferCase &c = GetParam();
    selectPicture(c.width, c.height);
    EXPECT_EQ(helper.canShowSwitchProcess(), c.offered);
}

// Both sides must lie within 150 to 200, the bounds included. One side outside is enough to
// refuse: 120 by 180 fails on the width below the range, 210 by 180 on the width above it.
const OfferCase kOfferCases[] = {
    {"Middle", 180, 160, true},     {"Narrow", 120, 180, false},    {"Wide", 210, 180, false},
    {"LowerBound", 150, 150, true}, {"UpperBound", 200, 200, true},
};

// The case names become part of the test names, so they must be unique and hold letters, digits or
// underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, SwitchOffer, ::testing::ValuesIn(kOfferCases),
                         [](const ::testing::TestParamInfo<OfferCase> &info) { return info.param.name; });

TEST_F(SwitchPopup, TwoPicturesAreNeverOffered)
{
    KxShapePtr one = selectPicture(180, 160);
    KxShapePtr two = selectPicture(180, 170);
    // Either picture alone has a size that is offered, so the refusal can only come from their
    // number.
    select({one, two});
    EXPECT_FALSE(helper.canShowSwitchProcess());
}

TEST_F(SwitchPopup, ADisabledCommandWritesNothing)
{
    KxShapePtr picture = selectPicture(180, 160);
    command->enabledAfterUpdate = false;
    helper.disableSwitchProcess(&window, QStringLiteral("PicProcess"));
    EXPECT_TRUE(picture->description.isEmpty());
    EXPECT_TRUE(helper.canShowSwitchProcess()) << "the offer may come back";
    // An unknown command, a null window and an empty command name are accepted, and each leaves
    // the description empty.
    helper.disableSwitchProcess(&window, QStringLiteral("NoSuchCommand"));
    helper.disableSwitchProcess(nullptr, QStringLiteral("PicProcess"));
    helper.disableSwitchProcess(&window, QString());
    EXPECT_TRUE(picture->description.isEmpty());
}

// The user's alternative text stays; the refusal is remembered for the process instead.
TEST_F(SwitchPopup, ARefusalOverAlternativeTextIsRememberedInMemory)
{
    KxShapePtr picture = selectPicture(180, 160);
    picture->description = QStringLiteral("A cat on a sofa");
    EXPECT_TRUE(helper.canShowSwitchProcess());
    helper.disableSwitchProcess(&window, QStringLiteral("PicProcess"));
    EXPECT_EQ(picture->description, QStringLiteral("A cat on a sofa"));
    EXPECT_FALSE(helper.canShowSwitchProcess());
    // This picture has text of its own too, so the memory must tell pictures apart, not merely
    // note that some refusal took place.
    KxShapePtr other = selectPicture(181, 160);
    other->description = QStringLiteral("A dog");
    EXPECT_TRUE(helper.canShowSwitchProcess()) << "another picture";
}

TEST_F(SwitchPopup, TheSwitchIsAQueuedCallOfTheCommand)
{
    // The first three calls lack a process, a command name or a window and must do nothing. Only
    // the fourth is complete, hence the single entry at the end.
    helper.switchProcess(&window, QStringLiteral("PicProcess"), QString());
    helper.switchProcess(&window, QString(), QStringLiteral("creativeCrop"));
    helper.switchProcess(nullptr, QStringLiteral("PicProcess"), QStringLiteral("creativeCrop"));
    helper.switchProcess(&window, QStringLiteral("PicProcess"), QStringLiteral("creativeCrop"));
    EXPECT_TRUE(command->received.isEmpty()) << "queued, not inside the call";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !command->received.isEmpty(); }));
    // One more round of events lets any further queued call arrive before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(command->received, QStringList{QStringLiteral("creativeCrop")});
}

} // namespace

#include "kfabropopuphelper_test.moc"
