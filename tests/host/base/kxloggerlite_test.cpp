/*
 * Logs two messages through two entry points and expects both in the in-memory list, with level,
 * tag and text kept apart, and in the log file below the host's data directory.
 */
#include <gtest/gtest.h>

#include "testsupport.h"

#include <khost/control.h>
#include <khost/khostprofile.h>
#include <kxloggerlite.h>

#include <QFile>

namespace control = khost::control;

namespace {

TEST(KxLoggerLite, KeepsTaggedMessagesAndWritesThemToItsFile)
{
    testsupport::TemporaryRoot root;
    // The exact count of 2 below needs an empty list to start from.
    control::clearLoggedMessages();
    KxLoggerLite::writeInfo(QStringLiteral("Tag"), QStringLiteral("first"));
    KxLoggerLite::writeMsg(KxLoggerLite::Error, QStringLiteral("Other"), QStringLiteral("second"));
    const auto messages = control::loggedMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].level, KxLoggerLite::Info);
    EXPECT_EQ(messages[0].tag, QStringLiteral("Tag"));
    EXPECT_EQ(messages[1].level, KxLoggerLite::Error);
    EXPECT_EQ(messages[1].text, QStringLiteral("second"));

    QFile file(khost::HostProfile::dataDir() + QStringLiteral("/logs/kxloggerlite.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The expected piece starts at the space before the level, so whatever comes earlier on the
    // line is left open.
    EXPECT_TRUE(text.contains(QStringLiteral(" info [Tag] first\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" error [Other] second\n")));
}

} // namespace
