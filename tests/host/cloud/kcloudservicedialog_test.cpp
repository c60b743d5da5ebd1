/*
 * Runs a modal dialog without a user by installing a callback that supplies the answer while ask()
 * is blocking in its own event loop. The answer then becomes the return value of ask(), unless a
 * button has ended the dialog first. Each shown dialog leaves a record that outlives it, and the
 * tests read those records at the end.
 */
#include <gtest/gtest.h>

#include <kcloudservicedialog.h>
#include <khost/control.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

namespace control = khost::control;

namespace {

class KCloudServiceDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { control::clearCloudServiceDialogs(); }
    // The callbacks capture locals of a test by reference, so they must not stay installed after
    // it.
    void TearDown() override { control::setCloudServiceDialogAnswer(nullptr); }
};

TEST_F(KCloudServiceDialogTest, TheAnswerEndsTheModalDialogFromItsOwnLoop)
{
    const struct
    {
        int answer;
        // What ask() must return for the answer. The first three pass through unchanged; 7 is none
        // of the known choices and counts as Closed.
        int choice;
    } cases[] = {{KCloudServiceDialog::On, KCloudServiceDialog::On},
                 {KCloudServiceDialog::Off, KCloudServiceDialog::Off},
                 {KCloudServiceDialog::Closed, KCloudServiceDialog::Closed},
                 {7, KCloudServiceDialog::Closed}};
    QWidget parent;
    for (const auto &entry : cases) {
        bool visibleWhenAsked = false;
        KCloudServiceDialog *shownDialog = nullptr;
        KCloudServiceDialog dialog(&parent, QStringLiteral("plg"), QStringLiteral("1.0"));
        // Installed anew in each round, because it captures this round's dialog and entry. It must
        // be in place before ask(), which does not return until the dialog is answered.
        control::setCloudServiceDialogAnswer(
            [&] {
                shownDialog = &dialog;
                visibleWhenAsked = dialog.isVisible();
                return entry.answer;
            },
            20);
        EXPECT_EQ(dialog.ask(), entry.choice) << entry.answer;
        EXPECT_TRUE(visibleWhenAsked) << "answered while it was shown";
        EXPECT_EQ(shownDialog, &dialog);
        EXPECT_FALSE(dialog.isVisible());
    }
    const auto shown = control::cloudServiceDialogs();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[0].plgName, QStringLiteral("plg"));
    EXPECT_EQ(shown[0].plgVersion, QStringLiteral("1.0"));
    EXPECT_TRUE(shown[0].hadParent);
}

TEST_F(KCloudServiceDialogTest, TheUsersButtonsChoose)
{
    KCloudServiceDialog dialog(nullptr, QString(), QString());
    // The user clicks "Not now".
    control::setCloudServiceDialogAnswer([&] {
        // Buttons are found by their translated text, so the search works in whatever language the
        // dialog shows.
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == KCloudServiceDialog::tr("Not now"))
                button->click();
        }
        return KCloudServiceDialog::On; // too late: the click has ended the dialog
    });
    // The click gave Off before the callback returned On; the first choice stands.
    EXPECT_EQ(dialog.ask(), KCloudServiceDialog::Off);
    EXPECT_FALSE(control::cloudServiceDialogs().first().hadParent);
}

} // namespace
