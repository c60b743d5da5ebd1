#include "jsapitestsupport.h"

#include "kfabropopuphandler.h"

#include <kmainwindow.h>
#include <kxapplication.h>
#include <kxdocument.h>

#include <QCoreApplication>
#include <QImage>

namespace {

namespace control = khost::control;

class SwitchCommand : public KCommand
{
    Q_OBJECT
public:
    SwitchCommand() : KCommand(QStringLiteral("PicProcess")) {}
    QStringList received;

public slots:
    void onSwitchProcess(const QString &process) { received.append(process); }
};

// The page's popup handler over a slide with a selected picture of the middle size.
class PopupHandlerTest : public JsApiTest
{
protected:
    void SetUp() override
    {
        JsApiTest::SetUp();
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        KxDocument *document = control::openDocument(QStringLiteral("deck"));
        document->addSlide();
        document->setActiveSlide(0);
        picture = KxShapePtr::create();
        picture->type = khost::codes::ShapePicture;
        QImage image(180, 160, QImage::Format_ARGB32);
        image.fill(Qt::green);
        picture->picture = drawing::PictureLayer(image, 1);
        document->insertShape(0, picture);
        control::setCurrentMainWindow(&window);
        control::selectModelShapes(&window, document, {picture});
        command = new SwitchCommand;
        window.commands()->addCommand(command);
    }
    void TearDown() override
    {
        control::clearShapeSelection(&window);
        QCoreApplication::setApplicationName(QString());
        JsApiTest::TearDown();
    }
    bool canShow()
    {
        return call(QStringLiteral("common.popuphandler.canShowSwitchProces"))
            .value(QStringLiteral("result"))
            .toBool();
    }

    KxMainWindow window;
    KxShapePtr picture;
    SwitchCommand *command = nullptr;
};

TEST_F(PopupHandlerTest, TheOfferShowsUntilThePageTurnsItDown)
{
    EXPECT_TRUE(canShow());
    call(QStringLiteral("common.popuphandler.disableSwitchProces"), {});
    EXPECT_TRUE(canShow()) << "no command id: nothing";
    call(QStringLiteral("common.popuphandler.disableSwitchProces"),
         {{QStringLiteral("cmdId"), QStringLiteral("PicProcess")}});
    EXPECT_FALSE(canShow());
    EXPECT_FALSE(picture->description.isEmpty());
}

TEST_F(PopupHandlerTest, TheSwitchNeedsBothTexts)
{
    call(QStringLiteral("common.popuphandler.switchProcess"),
         {{QStringLiteral("cmdId"), QStringLiteral("PicProcess")}});
    call(QStringLiteral("common.popuphandler.switchProcess"),
         {{QStringLiteral("processName"), QStringLiteral("creativeCrop")}});
    call(QStringLiteral("common.popuphandler.switchProcess"),
         {{QStringLiteral("cmdId"), QStringLiteral("PicProcess")},
          {QStringLiteral("processName"), QStringLiteral("creativeCrop")}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return !command->received.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(command->received, QStringList{QStringLiteral("creativeCrop")});
}

TEST_F(PopupHandlerTest, WithoutAWindowNothingIsOffered)
{
    control::setCurrentMainWindow(nullptr);
    EXPECT_FALSE(canShow());
    call(QStringLiteral("common.popuphandler.disableSwitchProces"),
         {{QStringLiteral("cmdId"), QStringLiteral("PicProcess")}});
    EXPECT_TRUE(picture->description.isEmpty());
}

} // namespace

#include "kfabropopuphandler_test.moc"
