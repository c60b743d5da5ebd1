/*
 * Exercises undo steps built by scoped guards on a presentation document. A guard opens a step in
 * its constructor, changes to the document collect in it, and commit() records them under the
 * guard's name, while destruction without a commit takes them back. Guards nest, and an open
 * static transaction takes over the recording from guards inside it. The tests put guards in inner
 * blocks so that the destructor has run before the document is inspected.
 */
#include <gtest/gtest.h>

#include <kcoreapplication.h>
#include <kformattransguard.h>
#include <khost/control.h>
#include <kxdocument.h>

#include <QCoreApplication>

namespace control = khost::control;

namespace {

class UndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application name is global to the process and is set before the document is opened;
        // TearDown clears it so that later tests don't inherit it.
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        document = control::openDocument(QStringLiteral("deck.pptx"));
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(document->kind(), KxDocument::Presentation);
        // Slide 0 is where the tests insert their shapes. It is added outside any step, so it
        // leaves no undo entry.
        document->addSlide();
    }
    void TearDown() override { QCoreApplication::setApplicationName(QString()); }

    KxShapePtr newShape(const QString &name)
    {
        auto shape = KxShapePtr::create();
        shape->name = name;
        return shape;
    }

    KCoreApplication app;
    KxDocument *document = nullptr;
};

TEST_F(UndoTest, ACommittedStepIsRecordedByNameAndCanBeUndone)
{
    {
        KFormatTransGuard guard(&app, QStringLiteral("Insert Picture"));
        ASSERT_TRUE(guard.isStarted());
        document->insertShape(0, newShape(QStringLiteral("a")));
        document->insertShape(0, newShape(QStringLiteral("b")));
        EXPECT_TRUE(guard.commit());
    }
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Picture")});
    EXPECT_EQ(document->shapes(0).size(), 2);
    // Both inserts belong to one step, so a single undo removes them together and a second one
    // finds nothing to do.
    ASSERT_TRUE(document->undo());
    EXPECT_TRUE(document->shapes(0).isEmpty()) << "the whole step goes";
    EXPECT_TRUE(document->undoStepNames().isEmpty());
    EXPECT_FALSE(document->undo());
}

TEST_F(UndoTest, AGuardDestroyedWithoutCommitRollsBackEverythingSinceItsStart)
{
    KxShapePtr kept = newShape(QStringLiteral("kept"));
    document->insertShape(0, kept); // outside any step: stays
    {
        KFormatTransGuard outer(&app, QStringLiteral("Outer"));
        document->insertShape(0, newShape(QStringLiteral("lost")));
        // The change goes through a callback instead of a direct write to the shape, which lets
        // the document restore the old description on rollback.
        document->changeShape(kept, [](KxShape &shape) { shape.description = QStringLiteral("changed"); });
        {
            KFormatTransGuard inner(&app, QStringLiteral("Inner"));
            document->insertShape(0, newShape(QStringLiteral("inner")));
            inner.commit(); // merges into the outer level
        }
        // kept, lost and inner are all still present: rollback happens when outer is destroyed,
        // not before.
        EXPECT_EQ(document->shapes(0).size(), 3);
    }
    // The inner commit doesn't save its shape, since it only handed it to the outer level, which
    // was never committed. Count goes from 3 back to 1.
    ASSERT_EQ(document->shapes(0).size(), 1);
    EXPECT_EQ(document->shapes(0).first(), kept);
    EXPECT_TRUE(kept->description.isEmpty());
    EXPECT_TRUE(document->undoStepNames().isEmpty()) << "nothing was committed";
}

TEST_F(UndoTest, ChangesOutsideAStepAreNotRecorded)
{
    KxShapePtr shape = newShape(QStringLiteral("s"));
    document->insertShape(0, shape);
    document->changeShape(shape, [](KxShape &s) { s.description = QStringLiteral("tag"); });
    EXPECT_TRUE(document->undoStepNames().isEmpty());
    EXPECT_FALSE(document->undo());
    EXPECT_EQ(shape->description, QStringLiteral("tag"));
}

TEST_F(UndoTest, InsideTheStaticTransactionACommitOnlyRenamesItsStep)
{
    KFormatStaticTransGuard *staticGuard = KFormatStaticTransGuard::instance();
    EXPECT_FALSE(staticGuard->isActive());
    ASSERT_TRUE(control::beginStaticTransaction(document, QStringLiteral("Static")));
    EXPECT_TRUE(staticGuard->isActive());
    {
        KFormatTransGuard guard(&app, QStringLiteral("Insert Icon"));
        document->insertShape(0, newShape(QStringLiteral("icon")));
        // The commit replaces the name "Static" with "Insert Icon" but records nothing; the undo
        // entry appears once the static transaction ends.
        guard.commit();
    }
    EXPECT_TRUE(document->undoStepNames().isEmpty()) << "nothing committed while the static step is open";
    EXPECT_EQ(staticGuard->stepName(), QStringLiteral("Insert Icon"));
    ASSERT_TRUE(control::endStaticTransaction());
    EXPECT_FALSE(staticGuard->isActive());
    EXPECT_EQ(document->undoStepNames(), QStringList{QStringLiteral("Insert Icon")});
    // The finished step keeps its name readable, but setStepName has no effect until a transaction
    // is active again.
    staticGuard->setStepName(QStringLiteral("ignored"));
    EXPECT_EQ(staticGuard->stepName(), QStringLiteral("Insert Icon")) << "an inactive step is not renamed";
}

TEST_F(UndoTest, AGuardWithoutDocumentDoesNotStart)
{
    // TearDown resets just the application name, so document is not used after this close.
    control::closeDocument(document);
    KFormatTransGuard guard(&app, QStringLiteral("Nothing"));
    EXPECT_FALSE(guard.isStarted());
    EXPECT_FALSE(guard.commit());
}

} // namespace
