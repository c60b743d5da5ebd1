/*
 * Drives the reminder dialogs as a user would and checks what each click leaves behind: a posted
 * click event, stored settings, and an address opened in the in-app browser or on the desktop. The
 * fixture gives each test a fresh root folder, a signed-in user "user-1", a fixed clock and
 * emptied records of events and opened addresses. Tests either build a dialog themselves and click
 * a named child, or go through checkShowCloudServiceDlg, where CloudServiceDialogAnswerer clicks
 * from inside the modal loop. Those records, the clock and the user information source are shared
 * by the process, so clearing and restoring them between tests matters. The last test needs no
 * dialog and checks the style sheet builders alone.
 */
#include <gtest/gtest.h>

#include "kfabroabtractreminddlg.h"
#include "kfabroclock.h"
#include "kfabrocloudservice.h"
#include "kfabrocloudservicedlg.h"
#include "kfabroreminddlg.h"
#include "remindtestsupport.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <kfabrolog.h>
#include <khost/control.h>
#include <klitestyle.h>
#include <ksettings.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace control = khost::control;

namespace {

using remindtest::setCachedUser;
using remindtest::setSetting;
using remindtest::setting;

// Reads the record anew at each call, so it also holds clicks from earlier steps of the same test
// unless clearPostedEvents() came between.
QList<QHash<QString, QString>> clickEvents()
{
    return remindtest::postedEvents(QStringLiteral("fabro_popup_click"));
}

// The fixed time of the tests. It reappears as the part before the underscore in a stored switch
// value, for example "1700000000000_0".
const qint64 kNow = 1700000000000LL;
// "user-1_cloudServiceDlgShowTime", "_cloudServiceDlgShowTime" and
// "user-1_cloudServiceSwitch" in hexadecimal.
const char kUserCountKey[] = "757365722d315f636c6f756453657276696365446c6753686f7754696d65";
const char kNobodyCountKey[] = "5f636c6f756453657276696365446c6753686f7754696d65";
// The value under this key has the form "<time>_<state>", while the two count keys above hold a
// plain number.
const char kUserSwitchKey[] = "757365722d315f636c6f756453657276696365537769746368";

// Shared state is set up before the test body and put back after it, so that tests pass in any
// order. Settings need no cleaning up, because they live below the temporary root.
class RemindDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that the application object exists before the settings and dialogs are
        // used.
        m_app.reset(new KCoreApplication);
        setCachedUser(QStringLiteral("user-1"));
        // These records outlive a test. Without the clearing, a check for exactly one click event
        // would also count the clicks of the test before.
        control::clearPostedEvents();
        control::clearOpenedUrls();
        control::clearTavroRequests();
        fabro::detail::setFixedClock(kNow);
    }
    void TearDown() override
    {
        // Undone here and not in the tests that change them, because a failed ASSERT leaves a test
        // body early while TearDown still runs.
        control::setTavroPlatformAvailable(true);
        fabro::setUserInfoResultSource(nullptr);
        fabro::detail::resetClock();
        // The refusals' log lines went to this test's folder.
        KFabroLog::releaseInstance();
    }

    // What went to the in-app browser, then what went to the desktop.
    static QStringList openedAddresses()
    {
        // The order of the result is fixed by source and not by time: an address given to the
        // desktop first would still be listed last.
        QStringList opened;
        for (const auto &request : control::tavroRequests()) {
            if (request.operation == QLatin1String("OpenTavroBrowser"))
                opened += request.arguments;
        }
        return opened + control::openedUrls();
    }
    // Turns the stored switch into text so that "nothing stored" can be compared like a value:
    // "none" means no entry at all, while "-2" is an entry that says undecided, "0" is off and "1"
    // is on.
    static QString storedSwitchState()
    {
        int state = 0;
        return readCloudServiceSwitch(state) ? QString::number(state) : QStringLiteral("none");
    }
    // Shows the dialog (not modally: the test goes on), saves its grab and clicks the named child.
    static void showAndClick(QDialog &dialog, const char *childName)
    {
        dialog.show();
        // A failed ASSERT returns from this helper only. The calling test goes on and then fails
        // at its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        testsupport::saveGrab(&dialog, QLatin1String(childName));
        auto *button = dialog.findChild<QPushButton *>(QLatin1String(childName));
        // The child is looked up by object name, so renaming a button in a dialog ends here with
        // the missing name in the message.
        ASSERT_NE(button, nullptr) << childName;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared before the application because members are destroyed in reverse order: the
    // application goes first and can still reach the folder.
    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
};

// Through the one caller: the first showing counts 1 and its close leaves the
// switch undecided; the second counts 2 and its close turns the service off.
TEST_F(RemindDialogTest, TheCloseButtonDecidesByTheShowCount)
{
    // The expected state for each showing in a row. Only the second close turns the service off;
    // the third is back at undecided, so the rule is tied to the count being 2 and not to being at
    // least 2.
    const struct
    {
        int count;
        const char *state;
    } steps[] = {{1, "-2"}, {2, "0"}, {3, "-2"}};
    // Has to exist before the call below, which runs the dialog's modal loop and comes back when
    // the dialog has ended. Without the answerer nobody would click and the test would hang.
    CloudServiceDialogAnswerer answerer([] { return CloudServiceDialogAnswerer::Close; });
    qint64 now = kNow;
    for (const auto &step : steps) {
        // The clock moves on by 10000 for each round, so the three showings happen at different
        // times.
        fabro::detail::setFixedClock(now);
        ASSERT_TRUE(checkShowCloudServiceDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0")));
        EXPECT_EQ(setting(QLatin1String(kUserCountKey)).toInt(), step.count);
        // The answerer reads the count while the dialog is still up. Equality here proves that the
        // count rises before the close, which the close handler depends on when it picks the
        // state.
        EXPECT_EQ(answerer.shown.last().showCount, step.count) << "counted when made";
        EXPECT_EQ(storedSwitchState(), QLatin1String(step.state)) << step.count;
        now += 10000;
    }
    ASSERT_EQ(clickEvents().size(), 3);
    EXPECT_EQ(clickEvents().first().value(QStringLiteral("button")), QStringLiteral("close"));
}

// The caller's widget may go while the dialog is up (its window closes): the
// dialog goes with it and the decision still ends as a showing.
TEST_F(RemindDialogTest, AParentDeletedWhileTheDialogIsUpEndsIt)
{
    // A QPointer turns null when the widget is deleted, which lets the test see the deletion and
    // makes a second delete harmless.
    QPointer<QWidget> parent = new QWidget;
    CloudServiceDialogAnswerer answerer([&] {
        // Deleting at once would destroy the dialog while the answerer is still walking its list
        // of top-level widgets. The zero timer puts the delete off until that walk has returned to
        // the event loop.
        QTimer::singleShot(0, [&] { delete parent.data(); });
        return CloudServiceDialogAnswerer::Leave;
    });
    EXPECT_TRUE(checkShowCloudServiceDlg(parent, QStringLiteral("plg"), QStringLiteral("2.0")));
    EXPECT_TRUE(parent.isNull());
    EXPECT_EQ(answerer.shown.size(), 1);
    // Must read false on this path too, where the dialog is destroyed and no close button was
    // clicked.
    EXPECT_FALSE(setting(QStringLiteral("cloudServiceDlgShowing")).toBool());
    // A close click would have stored "-2" here. Losing the parent stores nothing.
    EXPECT_EQ(storedSwitchState(), QStringLiteral("none")) << "nobody chose";
}

TEST_F(RemindDialogTest, NobodySignedInSharesTheKeyOfAnEmptyUserId)
{
    // With an empty id the key starts with the underscore, which gives kNobodyCountKey.
    setCachedUser(QString());
    // Construction alone counts as a showing: neither dialog is shown, and the count still reaches
    // 2.
    KFabroCloudServiceDlg first(nullptr, QString(), QString());
    KFabroCloudServiceDlg second(nullptr, QString(), QString());
    EXPECT_EQ(setting(QLatin1String(kNobodyCountKey)).toInt(), 2);
    // The count of "user-1" must stay absent, so showings without a user do not use up those of a
    // real one.
    EXPECT_FALSE(setting(QLatin1String(kUserCountKey)).isValid());
}

// Values stored under the earlier key form ("<hex of the user id>_<name>")
// are read and move to the current form at the next write.
TEST_F(RemindDialogTest, ValuesUnderTheEarlierKeyFormAreReadAndMoved)
{
    const QString oldCount = QStringLiteral("757365722d31_cloudServiceDlgShowTime");
    const QString oldSwitch = QStringLiteral("757365722d31_cloudServiceSwitch");
    setSetting(oldCount, 1);
    // State 1 written at time 12. The state is the part behind the underscore.
    setSetting(oldSwitch, QStringLiteral("12_1"));
    // Reading must find the earlier form without writing, since the move is left to the dialog
    // below.
    EXPECT_EQ(KFabroCloudServiceDlg::showCount(), 1);
    EXPECT_EQ(storedSwitchState(), QStringLiteral("1"));
    {
        // The constructor raises the old count from 1 to 2 and writes it under the current key.
        // The close click then finds 2 and stores state 0, which replaces the old "12_1".
        KFabroCloudServiceDlg dialog(nullptr, QString(), QString());
        showAndClick(dialog, "closeButton"); // the second showing: off
    }
    EXPECT_EQ(setting(QLatin1String(kUserCountKey)).toInt(), 2);
    // The earlier entry has to be gone after the move, or the same value would live on under two
    // keys.
    EXPECT_FALSE(setting(oldCount).isValid());
    EXPECT_EQ(setting(QLatin1String(kUserSwitchKey)).toString(), QStringLiteral("%1_0").arg(kNow));
    EXPECT_FALSE(setting(oldSwitch).isValid());
    // The current form wins over a left-over earlier one.
    setSetting(oldSwitch, QStringLiteral("12_1"));
    // The left-over says 1 and the current entry says 0, so an answer of 0 shows which one is
    // looked at first.
    EXPECT_EQ(storedSwitchState(), QStringLiteral("0"));
}

// One row per button: which dialog to build, what to click, and what the click must report and
// store.
struct ClickCase
{
    const char *name;
    const char *dialog; // "cloud", "remind", "space"
    const char *child;
    bool checkBox;      // the cloud space's box checked first
    const char *button; // "button" reported
    const char *option; // nullptr: no "option" field
    // In the notation of storedSwitchState(). Rows of the other two dialogs expect "none", because
    // they must not touch the cloud switch.
    const char *switchState;
    // Expected stored answer, read back after the dialog has closed. It is true only in the row
    // that checks the box.
    bool noRemind;
};

// Inherits the whole fixture, so each row starts with no stored count and no stored switch.
class RemindClickTest : public RemindDialogTest, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(RemindClickTest, EachButtonReportsItselfStoresItsValueAndCloses)
{
    const ClickCase &c = GetParam();
    // The text returned here has to come back as "resp_id" in the click event.
    fabro::setUserInfoResultSource([] { return QStringLiteral("req-42"); }); // a capture-less lambda
    const QString appName = QApplication::applicationName();
    // The application name is reported as "mod_name". It belongs to the whole process, so the old
    // one is kept and set again at the end.
    QApplication::setApplicationName(QStringLiteral("qir"));
    std::unique_ptr<KFabroAbtractRemindDlg> dialog;
    const QString dialogName = QLatin1String(c.dialog);
    if (dialogName == QLatin1String("cloud"))
        dialog.reset(new KFabroCloudServiceDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0")));
    else if (dialogName == QLatin1String("remind"))
        dialog.reset(new KFabroRemindDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0"),
                                         QStringLiteral("Tell us"),
                                         QStringLiteral("https://feedback.example/form")));
    else
        dialog.reset(new KFabroCloudSpaceDlg(nullptr, QStringLiteral("plg"), QStringLiteral("2.0"),
                                             QStringLiteral("Little space left")));
    // The box must be checked before the click, because the click on the button reports the option
    // and ends the dialog.
    if (c.checkBox) {
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("noRemindBox"));
        ASSERT_NE(box, nullptr);
        box->setChecked(true);
    }
    showAndClick(*dialog, c.child);
    // The close may need a turn of the event loop, so the test waits up to two seconds instead of
    // looking once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !dialog->isVisible(); }, 2000));

    const auto events = clickEvents();
    ASSERT_EQ(events.size(), 1);
    const QHash<QString, QString> &fields = events.first();
    EXPECT_EQ(fields.value(QStringLiteral("button")), QLatin1String(c.button));
    // Without a checked box the field has to be absent, not present and empty.
    EXPECT_EQ(fields.contains(QStringLiteral("option")), c.option != nullptr);
    if (c.option) {
        EXPECT_EQ(fields.value(QStringLiteral("option")), QLatin1String(c.option));
    }
    // The value check on the next line would also pass for a missing field, since QHash::value()
    // gives an empty string then. Both lines are needed to say "present but empty".
    EXPECT_TRUE(fields.contains(QStringLiteral("entry")));
    EXPECT_TRUE(fields.value(QStringLiteral("entry")).isEmpty());
    EXPECT_EQ(fields.value(QStringLiteral("mod_name")), QStringLiteral("qir"));
    EXPECT_EQ(fields.value(QStringLiteral("app_id")), QStringLiteral("plg"));
    EXPECT_EQ(fields.value(QStringLiteral("app_ver")), QStringLiteral("2.0"));
    EXPECT_EQ(fields.value(QStringLiteral("samplerate")), QStringLiteral("1.0"));
    EXPECT_EQ(fields.value(QStringLiteral("resp_id")), QStringLiteral("req-42"));
    // For the other two dialogs this accepts an absent name as well as an empty one.
    EXPECT_EQ(fields.value(QStringLiteral("name")),
              dialogName == QLatin1String("cloud") ? QStringLiteral("cloud_service") : QString());
    // The close row of the cloud dialog expects "-2" because this is the first showing in a fresh
    // root, so the count is 1.
    EXPECT_EQ(storedSwitchState(), QLatin1String(c.switchState));
    EXPECT_EQ(KFabroCloudSpaceDlg::storedNoRemind(), c.noRemind);
    // A single button leads to an address. All the others must leave both the browser and the
    // desktop alone.
    EXPECT_EQ(openedAddresses(), QLatin1String(c.child) == QLatin1String("feedbackButton")
                                     ? QStringList{QStringLiteral("https://feedback.example/form")}
                                     : QStringList());
    QApplication::setApplicationName(appName);
}

// The first field of a row becomes the end of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Buttons, RemindClickTest,
    ::testing::Values(
        ClickCase{"CloudOpen", "cloud", "openButton", false, "on", nullptr, "1", false},
        ClickCase{"CloudOnlyDownload", "cloud", "onlyDownloadButton", false, "off", nullptr, "0", false},
        ClickCase{"CloudClosedFirstTime", "cloud", "closeButton", false, "close", nullptr, "-2", false},
        ClickCase{"RemindFeedback", "remind", "feedbackButton", false, "feedback", nullptr, "none", false},
        ClickCase{"RemindKnow", "remind", "knowButton", false, "know", nullptr, "none", false},
        ClickCase{"RemindClose", "remind", "closeButton", false, "close", nullptr, "none", false},
        ClickCase{"SpaceKnowNoRemind", "space", "knowButton", true, "know", "noremind", "none", true},
        ClickCase{"SpaceKnow", "space", "knowButton", false, "know", nullptr, "none", false}),
    [](const ::testing::TestParamInfo<ClickCase> &info) { return std::string(info.param.name); });

TEST_F(RemindDialogTest, WithoutTheUserInformationServiceNoResponseIdIsReported)
{
    KFabroRemindDlg dialog(nullptr, QString(), QString(), QString(), QString());
    // No source was set here and TearDown removes that of other tests. The field must then be left
    // out altogether.
    showAndClick(dialog, "knowButton");
    ASSERT_EQ(clickEvents().size(), 1);
    EXPECT_FALSE(clickEvents().first().contains(QStringLiteral("resp_id")));
}

TEST_F(RemindDialogTest, WithoutTheInAppBrowserTheDesktopOpensTheFeedbackLink)
{
    control::setTavroPlatformAvailable(false);
    KFabroRemindDlg dialog(nullptr, QString(), QString(), QString(),
                           QStringLiteral("http://feedback.example/a b"));
    showAndClick(dialog, "feedbackButton");
    // The in-app browser must not even be asked when its platform is absent.
    EXPECT_TRUE(control::tavroRequests().isEmpty());
    // The address passes through a URL on its way, so the blank in "a b" arrives as %20.
    EXPECT_EQ(control::openedUrls(), QStringList{QStringLiteral("http://feedback.example/a%20b")});
}

TEST_F(RemindDialogTest, TheFeedbackLinkOpensOnlyWebAddresses)
{
    for (const char *address :
         {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://", ""}) {
        // All three records are emptied in each round, so that the count of one event below
        // belongs to this address.
        control::clearOpenedUrls();
        control::clearTavroRequests();
        control::clearPostedEvents();
        KFabroRemindDlg dialog(nullptr, QString(), QString(), QString(), QLatin1String(address));
        showAndClick(dialog, "feedbackButton");
        EXPECT_TRUE(openedAddresses().isEmpty()) << address;
        EXPECT_EQ(clickEvents().size(), 1) << "the click is still reported: " << address;
        EXPECT_FALSE(dialog.isVisible()) << address;
    }
}

TEST_F(RemindDialogTest, TheCloudSpaceTextOpensOnlyWebLinks)
{
    KFabroCloudSpaceDlg dialog(nullptr, QString(), QString(),
                               QStringLiteral("<a href=\"https://space.example/more\">More space</a>"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    testsupport::saveGrab(&dialog);
    QLabel *link = nullptr;
    // The label is found by its text, so the link given to the constructor has to reach a label
    // unchanged.
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text().contains(QStringLiteral("href")))
            link = label;
    }
    ASSERT_NE(link, nullptr);
    // Emitting the signal stands for a click on the link and can carry an address that the shown
    // text does not contain. The refused address goes first, while the record is still empty.
    emit link->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_TRUE(openedAddresses().isEmpty());
    emit link->linkActivated(QStringLiteral("https://space.example/more"));
    EXPECT_EQ(openedAddresses(), QStringList{QStringLiteral("https://space.example/more")});
    EXPECT_TRUE(clickEvents().isEmpty()) << "a link is no button";
}

TEST_F(RemindDialogTest, OnlyACheckedBoxAsksNotToBeReminded)
{
    KFabroCloudSpaceDlg dialog(nullptr, QString(), QString(), QString());
    auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("noRemindBox"));
    ASSERT_NE(box, nullptr);
    // Makes the third state possible. PartiallyChecked has the value 1 and Checked the value 2, so
    // code that only tests for non-zero would take the half state for a yes.
    box->setTristate(true);
    const struct
    {
        Qt::CheckState state;
        bool noRemind;
    } steps[] = {
        {Qt::Checked, true}, {Qt::PartiallyChecked, false}, {Qt::Checked, true}, {Qt::Unchecked, false}};
    for (const auto &step : steps) {
        box->setCheckState(step.state);
        EXPECT_EQ(dialog.isNoRemindChecked(), step.noRemind) << int(step.state);
    }
}

// A window manager moves the window where there is one; offscreen the dialog
// follows the mouse from the press. lastDragPoint starts at (0, 0), so the
// first drag of a new dialog moves it at the first motion.
TEST_F(RemindDialogTest, ADragMovesTheDialog)
{
    KFabroRemindDlg dialog(nullptr, QString(), QString(), QStringLiteral("drag me"), QString());
    dialog.move(200, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    testsupport::saveGrab(&dialog);
    // The local position is worked out from the dialog's current place at each call, because the
    // dialog moves between events while the mouse is given in screen coordinates. The last
    // argument says which buttons are held during the event.
    auto send = [&](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, dialog.mapFromGlobal(global), global, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&dialog, &event);
    };
    const QPoint start = dialog.pos();
    // With the dialog at (200, 200) this point is (220, 300) on the screen, far enough from (0, 0)
    // for a motion of one pixel to start the move.
    const QPoint press = dialog.mapToGlobal(QPoint(20, 100));
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPoint(1, 0), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(1, 0)) << "the first motion is far from (0, 0)";
    send(QEvent::MouseMove, press + QPoint(40, 25), Qt::LeftButton);
    // The offset is measured from the press and not from the previous motion, so the dialog is 40
    // and 25 away from its start, not 41.
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 25));
    send(QEvent::MouseButtonRelease, press + QPoint(40, 25), Qt::NoButton);
    // The pointer goes on after the release. A dialog that forgot to look at the held buttons
    // would follow it.
    send(QEvent::MouseMove, press + QPoint(90, 90), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 25)) << "no button, no move";

    // The next drag begins where the last move began: a small motion stays put.
    const QPoint moved = dialog.pos();
    // The point where the first drag began to move, so the remembered point lies right under the
    // new press. Two pixels from it is too little to start, while 30 pixels starts the move and
    // shifts the dialog by the full 30.
    const QPoint again = press + QPoint(1, 0);
    send(QEvent::MouseButtonPress, again, Qt::LeftButton);
    send(QEvent::MouseMove, again + QPoint(2, 0), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), moved);
    send(QEvent::MouseMove, again + QPoint(30, 0), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), moved + QPoint(30, 0));
    send(QEvent::MouseButtonRelease, again + QPoint(30, 0), Qt::NoButton);
}

TEST_F(RemindDialogTest, ThePanelIsWhiteInsideItsShadowBand)
{
    KFabroCloudServiceDlg dialog(nullptr, QString(), QString());
    EXPECT_EQ(dialog.size(), KLiteStyle::dpiScaledSize(QSize(440, 262)));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_FALSE(testsupport::saveGrab(&dialog).isEmpty());
    // The effect would be drawn into the grab as well, and the band could not be judged.
    dialog.setGraphicsEffect(nullptr); // the panel's own painting
    const QImage image = dialog.grab().toImage();
    // Fifteen pixels in from the left and bottom edges lies inside the panel, while (3, 3) below
    // lies in the band.
    EXPECT_EQ(image.pixelColor(15, image.height() - 15), QColor(Qt::white));
    EXPECT_LT(image.pixelColor(3, 3).alpha(), 255) << "the band around the panel is left to the shadow";
}

// The factor is applied to each pixel number and the result carries no needless digits: 20 times
// 1.5 gives "30px", while 3 times 1.5 keeps its half as "4.5px" and 3 times 1.25 gives "3.75px".
TEST(RemindStyleSheets, NumbersAreScaledAndWrittenInTheirShortestForm)
{
    const struct
    {
        QString sheet;
        QStringList parts;
    } cases[] = {
        {fabro::detail::remindLabelStyleSheet(20, QStringLiteral("#242F44"), 1.5),
         {QStringLiteral("font-size: 30px"), QStringLiteral("color: #242F44")}},
        {fabro::detail::remindPrimaryButtonStyleSheet(1.5),
         {QStringLiteral("border-radius: 4.5px"), QStringLiteral("font-size: 21px"),
          QStringLiteral("background-color: #417FF9"), QStringLiteral(":hover{background-color: #608DFA;}"),
          QStringLiteral(":pressed{background-color: #1F72F1;}")}},
        {fabro::detail::remindSecondaryButtonStyleSheet(1.25),
         {QStringLiteral("border: 1.25px solid rgba(0,0,0,30)"), QStringLiteral("border-radius: 3.75px"),
          QStringLiteral("font-size: 17.5px"), QStringLiteral("color: #4F5D79")}},
        {fabro::detail::remindCheckBoxStyleSheet(1.5),
         {QStringLiteral("font-size: 21px"), QStringLiteral("spacing: 9px"), QStringLiteral("width: 18px"),
          QStringLiteral("height: 18px"), QStringLiteral("url(:/icons/uncheck_hover.svg)"),
          QStringLiteral("url(:/icons/check_pressed.svg)")}},
        {fabro::detail::remindPrimaryButtonStyleSheet(1),
         {QStringLiteral("border-radius: 3px"), QStringLiteral("font-size: 14px")}},
    };
    for (const auto &c : cases) {
        // Looks for fragments only, so the order and the remaining rules of a sheet are free to
        // change.
        for (const QString &part : c.parts)
            EXPECT_TRUE(c.sheet.contains(part)) << c.sheet.toStdString() << " lacks " << part.toStdString();
        EXPECT_TRUE(c.sheet.contains(QStringLiteral("font-family:"))) << c.sheet.toStdString();
    }
}

} // namespace
