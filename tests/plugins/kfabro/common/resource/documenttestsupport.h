// What the tests of the document operations share: a document of one
// application open in the live core application, the current main window, a
// few shapes, and a snapshot of everything the operations may change, so that
// a test can show that a reader left the document as it was.
#pragma once

#include <gtest/gtest.h>

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kxapplication.h>
#include <kxdocument.h>
#include <vmoshapes.h>

#include <QCoreApplication>
#include <QImage>
#include <QStringList>

// Texts print as texts in the tests' failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace doctest {

namespace control = khost::control;

inline QString describe(const KxShape &shape)
{
    QStringList tags;
    for (auto it = shape.tags.constBegin(); it != shape.tags.constEnd(); ++it)
        tags.append(it.key() + QLatin1Char('=') + it.value().toString());
    QStringList options;
    for (auto it = shape.options.constBegin(); it != shape.options.constEnd(); ++it)
        options.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value()));
    QStringList members;
    for (const KxShapePtr &member : shape.members)
        members.append(describe(*member));
    return QStringLiteral("{%1 %2 type=%3 (%4,%5 %6x%7) desc=%8 tags=[%9] wrap=%10 ref=%11/%12 options=[%13] "
                          "fill=%14/%15/%16 visible=%17 members=[%18]}")
        .arg(shape.id)
        .arg(shape.name)
        .arg(shape.type)
        .arg(shape.geometry.left())
        .arg(shape.geometry.top())
        .arg(shape.geometry.width())
        .arg(shape.geometry.height())
        .arg(shape.description, tags.join(QLatin1Char(',')))
        .arg(shape.wrapType)
        .arg(shape.relativeHorizontal)
        .arg(shape.relativeVertical)
        .arg(options.join(QLatin1Char(',')))
        .arg(shape.objectFillType)
        .arg(shape.fill.type())
        .arg(shape.fill.color().toQColor().name(QColor::HexArgb))
        .arg(shape.visible)
        .arg(members.join(QLatin1Char(',')));
}

// Every page's shapes and the undo record, as text.
inline QString snapshot(const KxDocument *document)
{
    QStringList pages;
    const int count = document->kind() == KxDocument::Presentation ? document->slideCount()
                      : document->kind() == KxDocument::Workbook   ? document->worksheets().size()
                                                                   : 1;
    for (int page = 0; page < count; ++page) {
        QStringList shapes;
        for (const KxShapePtr &shape : document->shapes(page))
            shapes.append(describe(*shape));
        pages.append(shapes.join(QLatin1Char(' ')));
    }
    return pages.join(QLatin1String(" | ")) + QLatin1String(" steps=") +
           document->undoStepNames().join(QLatin1Char(','));
}

// The name of an object-model shape; "" for null.
inline QString nameOf(oldapi::VmoShape *shape)
{
    BSTR name = nullptr;
    if (!shape || FAILED(shape->get_Name(&name)))
        return QString();
    const QString text = QString::fromUtf16(name, static_cast<int>(SysStringLen(name)));
    SysFreeString(name);
    return text;
}

inline QImage solidImage(int width, int height, QRgb rgb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(rgb);
    return image;
}

// A host session of its own (profile root, core application, the current
// main window) in which a test opens a document of `application` ("zolq",
// "qir", "vyp"): as it is (openDocument), or with a first page (open).
class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override { control::setCurrentMainWindow(&window); }
    KxDocument *openDocument(const char *application, const char *name = "doc")
    {
        QCoreApplication::setApplicationName(QLatin1String(application));
        document = control::openDocument(QString::fromUtf8(name));
        control::setCurrentMainWindow(&window);
        return document;
    }
    void open(const char *application)
    {
        openDocument(application, "document");
        ASSERT_NE(document, nullptr);
        if (document->kind() == KxDocument::Presentation) {
            document->addSlide();
            document->setActiveSlide(0);
        } else if (document->kind() == KxDocument::Workbook) {
            KxWorksheet sheet;
            sheet.name = QStringLiteral("Sheet1");
            document->setWorksheets({sheet});
        }
    }
    // The object-model document of the active one, with one reference.
    IKDocument *documentObject()
    {
        IKDocument *object = nullptr;
        KxApplication::coreApplication()->get_ActiveDocument(&object);
        return object;
    }
    void TearDown() override
    {
        control::clearShapeSelection(&window);
        control::resetDocumentModel();
        QCoreApplication::setApplicationName(QString());
    }

    KxShapePtr addShape(const QString &name, const QRectF &geometry, long type = khost::codes::ShapeAuto)
    {
        auto shape = KxShapePtr::create();
        shape->name = name;
        shape->type = type;
        shape->geometry = geometry;
        document->insertShape(document->currentPage(), shape);
        return shape;
    }
    KxShapePtr addPicture(const QString &name, const QRectF &geometry, const QImage &image)
    {
        KxShapePtr picture = addShape(name, geometry, khost::codes::ShapePicture);
        picture->picture = drawing::PictureLayer(image, 1);
        picture->hasTextFrame = false;
        return picture;
    }
    // A group of the page's shapes, in their place.
    KxShapePtr groupOf(const QList<KxShapePtr> &members, const QString &name = QStringLiteral("Group"))
    {
        auto group = KxShapePtr::create();
        group->type = khost::codes::ShapeGroup;
        group->name = name;
        group->geometry = QRectF();
        for (const KxShapePtr &member : members) {
            document->removeShape(member);
            group->members.append(member);
            group->geometry =
                group->geometry.isNull() ? member->geometry : group->geometry.united(member->geometry);
        }
        document->insertShape(document->currentPage(), group);
        return group;
    }
    void select(const QList<KxShapePtr> &shapes, const QList<KxShapePtr> &children = {})
    {
        control::selectModelShapes(&window, document, shapes, children);
    }
    // An object-model shape of the document (one reference).
    oldapi::VmoShape *shapeObject(const KxShapePtr &node)
    {
        oldapi::VmoShapeRange *range = control::createShapeRange(document, {node});
        oldapi::VmoShape *shape = nullptr;
        range->Item(1, &shape);
        range->Release();
        return shape;
    }

    testsupport::TemporaryRoot root;
    KCoreApplication app;
    KxMainWindow window;
    KxDocument *document = nullptr;
};

} // namespace doctest
