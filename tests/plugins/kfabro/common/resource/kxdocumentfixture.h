// A host session with one main window and a document of an application,
// for the tests of what reads and edits the open document.
#pragma once

#include <gtest/gtest.h>

#include "kxshapeaccess.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QCoreApplication>

#include <memory>

class KxDocumentFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = std::make_unique<testsupport::TemporaryRoot>();
        m_app = std::make_unique<KCoreApplication>();
        m_window = std::make_unique<KxMainWindow>();
        khost::control::setCurrentMainWindow(m_window.get());
    }
    void TearDown() override
    {
        khost::control::clearShapeSelection(m_window.get());
        khost::control::setCurrentMainWindow(nullptr);
        m_window.reset();
        m_app.reset();
        khost::control::resetDocumentModel();
        QCoreApplication::setApplicationName(QString());
        m_root.reset();
    }
    // Opens a document of `application` ("zolq", "vyp", "qir") and makes it active.
    KxDocument *open(const char *application, const char *name = "doc")
    {
        QCoreApplication::setApplicationName(QLatin1String(application));
        document = khost::control::openDocument(QString::fromUtf8(name));
        return document;
    }
    // The object-model document of the active one, with one reference.
    IKDocument *documentObject()
    {
        IKDocument *object = nullptr;
        KxApplication::coreApplication()->get_ActiveDocument(&object);
        return object;
    }
    KxMainWindow *window() const { return m_window.get(); }

    KxDocument *document = nullptr;

private:
    std::unique_ptr<testsupport::TemporaryRoot> m_root;
    std::unique_ptr<KCoreApplication> m_app;
    std::unique_ptr<KxMainWindow> m_window;
};
