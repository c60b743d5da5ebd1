/*
 * Checks which document the application calls active and how a document stores its named values.
 * Documents are opened, activated and closed through khost::control, and opening gives null until
 * a KCoreApplication exists.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxdocument.h>

namespace control = khost::control;

namespace {

TEST(KxDocument, TheActiveDocumentFollowsOpeningActivatingAndClosing)
{
    EXPECT_EQ(control::openDocument(QStringLiteral("none")), nullptr); // no core application
    KCoreApplication app;
    EXPECT_EQ(app.activeDocument(), nullptr);
    KxDocument *first = control::openDocument(QStringLiteral("a.docx"));
    KxDocument *second = control::openDocument(QStringLiteral("b.docx"));
    EXPECT_EQ(app.activeDocument(), second);
    control::activateDocument(first);
    EXPECT_EQ(app.activeDocument(), first);
    // Closing a document in the background leaves the active one alone.
    control::closeDocument(second);
    EXPECT_EQ(app.activeDocument(), first);
    control::closeDocument(first);
    EXPECT_EQ(app.activeDocument(), nullptr);
}

TEST(KxDocument, NamedValuesKeepTheirOrderAndTheFirstOfANameIsReplaced)
{
    KCoreApplication app;
    KxDocument *document = control::openDocument(QStringLiteral("t.docx"));
    document->setNamedValue(QStringLiteral("ICV"), QStringLiteral("1"));
    document->setNamedValue(QStringLiteral("Count"), 3, KxDocument::TypeInteger);
    // The value is replaced where it stands: after ICV=1, Count=3 and ICV=2 the list holds ICV=2
    // and then Count=3, so its size stays two.
    document->setNamedValue(QStringLiteral("ICV"), QStringLiteral("2"));
    const auto values = document->namedValues();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].name, QStringLiteral("ICV"));
    EXPECT_EQ(values[0].value.toString(), QStringLiteral("2"));
    EXPECT_EQ(values[1].type, static_cast<int>(KxDocument::TypeInteger));
}

} // namespace
