#include <gtest/gtest.h>

#include "kfabroscenerecommend.h"
#include "kxfabrotpfeatureutil.h"

#include "testsupport.h"

#include <kcoreapplication.h>
#include <khost/control.h>
#include <kmainwindow.h>
#include <ksettings.h>
#include <kxapplication.h>
#include <kxtaskpanecontainer.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace control = khost::control;

namespace {

// The feature command of a sibling plug-in: records what it is asked to open.
class FeatureCommand : public KCommand
{
    Q_OBJECT
public:
    FeatureCommand() : KCommand(QStringLiteral("FabroTpFeature")) {}
    QList<QVariantMap> opened;

public slots:
    void onOpenTpbyAction(const QVariantMap &request) { opened.append(request); }
};

QVariantMap featureRequest()
{
    return {{QStringLiteral("pluginName"), QStringLiteral("konlineicon")},
            {QStringLiteral("targetid"), QStringLiteral("x")},
            {QStringLiteral("func"), QStringLiteral("fabro_infeature")},
            {QStringLiteral("second_func"), QStringLiteral("icon")},
            {QStringLiteral("first_entry"), QStringLiteral("similar")},
            {QStringLiteral("second_entry"), QStringLiteral("proce_icon_similar")}};
}

class TpFeatureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("vyp"));
        control::setAppName(QStringLiteral("vyp"));
        control::clearRemoteSwitches();
        fabro::detail::resetTpFeatureProcessState();
        m_app.reset(new KCoreApplication);
        control::addPlugin(QStringLiteral("konlineicon"), m_root.path());
        m_window.reset(new KxMainWindow);
        m_widget = new QWidget(m_window.get());
        m_feature = new FeatureCommand;
        m_window->commands()->addCommand(m_feature);
    }
    void TearDown() override
    {
        m_window.reset();
        control::setLiteFabroCoreAvailable(true);
        control::setLiteFabroFeatureEnabled(QStringLiteral("FabroFeature"), true);
        fabro::detail::resetTpFeatureProcessState();
        QCoreApplication::setApplicationName(QString());
    }

    QStringList recordKeys() const
    {
        return QSettings(sceneRecommendIniPath(), QSettings::IniFormat).allKeys();
    }

    testsupport::TemporaryRoot m_root;
    std::unique_ptr<KCoreApplication> m_app;
    std::unique_ptr<KxMainWindow> m_window;
    QWidget *m_widget = nullptr;
    FeatureCommand *m_feature = nullptr;
};

// The user switched association on for the feature of that command.
void setAssociationOn(const QString &commandId)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrofeature"));
    settings.beginGroup(QStringLiteral("QhFeatureModeOn"));
    settings.setValue(QStringLiteral("vyp_") + commandId, true);
}

TEST(TpFeatureKlm, EachFieldIsFormattedAlone)
{
    const QVariantMap record = {{QStringLiteral("module_position"), 3},
                                {QStringLiteral("element_type"), QStringLiteral("btn")},
                                {QStringLiteral("module_name"), QStringLiteral("shop")},
                                {QStringLiteral("second_module_name"), QStringLiteral("pic")},
                                {QStringLiteral("element_name"), QString()},
                                {QStringLiteral("func"), QStringLiteral("f")}};
    const struct
    {
        const char *field;
        const char *text;
    } cases[] = {{"module_position", "(3)"},
                 {"page_name", ".0"},
                 {"element_type", "[btn]"},
                 {"module_name", ".shop"},
                 {"second_module_name", "-pic"},
                 {"element_name", ""},
                 {"element_position", ""},
                 {"func", "f"},
                 {"other", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(KxFabroTpFeatureUtil::formatKlmInfo(record, QLatin1String(c.field)), QLatin1String(c.text))
            << c.field;
}

TEST(TpFeatureParams, EitherTargetKeyCompletesARequest)
{
    QVariantMap request = featureRequest();
    EXPECT_TRUE(KxFabroTpFeatureUtil::isValidFeatureParams(request));
    request.remove(QStringLiteral("targetid"));
    EXPECT_FALSE(KxFabroTpFeatureUtil::isValidFeatureParams(request));
    request.insert(QStringLiteral("targetId"), QStringLiteral("x"));
    EXPECT_TRUE(KxFabroTpFeatureUtil::isValidFeatureParams(request));
    request.remove(QStringLiteral("second_entry"));
    EXPECT_FALSE(KxFabroTpFeatureUtil::isValidFeatureParams(request));
}

TEST_F(TpFeatureTest, NoTargetOrModuleDoesNothingAtAll)
{
    setAssociationOn(QStringLiteral("TpFabroIconProcess"));
    const QVariantMap popup = {{QStringLiteral("qhFabroPopupCmdId"), QStringLiteral("QhSvgProcess")}};
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QString(), QStringLiteral("m"),
                                                        featureRequest(), popup);
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QString(), featureRequest(), popup);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_feature->opened.isEmpty());
    EXPECT_TRUE(recordKeys().isEmpty());
}

TEST_F(TpFeatureTest, AssociationOpensTheFeatureOncePerModule)
{
    setAssociationOn(QStringLiteral("TpFabroIconProcess"));
    KxTaskPaneContainer *container = control::addTaskPaneContainer(m_window.get());
    QVariantMap request = featureRequest();
    request.insert(QStringLiteral("targetid"), QStringLiteral("other"));
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QStringLiteral("processOnlineIconSearch"), request,
                                                        {});
    EXPECT_TRUE(m_feature->opened.isEmpty()) << "the pane opens from the event loop";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_feature->opened.isEmpty(); }));
    EXPECT_EQ(m_feature->opened.first().value(QStringLiteral("targetid")).toString(),
              QStringLiteral("TpFabroIconProcess"));
    EXPECT_EQ(container->GetVisible(), 1);

    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QStringLiteral("processOnlineIconSearch"), request,
                                                        {});
    QCoreApplication::processEvents();
    EXPECT_EQ(m_feature->opened.size(), 1) << "the scene was consumed";
}

TEST_F(TpFeatureTest, AnAutomaticOpeningNeedsTheServiceCore)
{
    QVariantMap request = featureRequest();
    request.insert(QStringLiteral("autoPop"), true);
    control::setLiteFabroCoreAvailable(false);
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->openFabroFeature(m_widget, request, true));
    control::setLiteFabroCoreAvailable(true);
    control::setLiteFabroFeatureEnabled(QStringLiteral("FabroFeature"), false);
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->openFabroFeature(m_widget, request, true));
    control::setLiteFabroFeatureEnabled(QStringLiteral("FabroFeature"), true);
    EXPECT_TRUE(KxFabroTpFeatureUtil::instance()->openFabroFeature(m_widget, request, true));
    request.insert(QStringLiteral("pluginName"), QStringLiteral("notlisted"));
    control::addPlugin(QStringLiteral("notlisted"), m_root.path());
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->openFabroFeature(m_widget, request, true));
    EXPECT_TRUE(KxFabroTpFeatureUtil::instance()->openFabroFeature(m_widget, request, false));
}

TEST_F(TpFeatureTest, TheCommandPopsUpOncePerProcess)
{
    auto *command = new KCommand(QStringLiteral("QhSvgProcess"));
    m_window->commands()->addCommand(command);
    const QVariantMap popup = {{QStringLiteral("qhFabroPopupCmdId"), QStringLiteral("QhSvgProcess")}};
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QStringLiteral("moduleA"), featureRequest(), popup);
    EXPECT_TRUE(command->property("autoPopup").toBool());
    EXPECT_TRUE(recordKeys().contains(QStringLiteral("QhSvgProcess/module")));

    command->setProperty("autoPopup", false);
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QStringLiteral("moduleB"), featureRequest(), popup);
    EXPECT_FALSE(command->property("autoPopup").toBool()) << "only the scene is recorded";
    EXPECT_TRUE(isSceneRecommendEnabled(QStringLiteral("moduleB")))
        << "the flag stops before the scene check";

    fabro::detail::resetTpFeatureProcessState();
    KxFabroTpFeatureUtil::instance()->autoPopupTaskPane(m_widget, QStringLiteral("TpFabroIconProcess"),
                                                        QStringLiteral("moduleC"), featureRequest(), popup);
    EXPECT_TRUE(command->property("autoPopup").toBool());
}

TEST_F(TpFeatureTest, ACommandRegisteredLaterIsMarkedWhenItComes)
{
    KxFabroTpFeatureUtil::autoPopupCommand(QStringLiteral("QhSvgProcess"), QStringLiteral("m"), m_widget,
                                           false);
    auto *waiting = m_widget->findChild<KxResourceProcessQhCommandAddedHandler *>();
    ASSERT_NE(waiting, nullptr);
    QPointer<QObject> guard = waiting;
    auto *other = new KCommand(QStringLiteral("Other"));
    m_window->commands()->addCommand(other);
    QCoreApplication::processEvents();
    EXPECT_FALSE(guard.isNull()) << "another id leaves it waiting";
    EXPECT_FALSE(other->property("autoPopup").toBool());

    auto *command = new KCommand(QStringLiteral("QhSvgProcess"));
    m_window->commands()->addCommand(command);
    EXPECT_TRUE(command->property("autoPopup").toBool());
    // A deferred delete runs only when the event loop that posted it handles it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(TpFeatureTest, AnImmediatePopupGoesThroughTheQuickHelpButton)
{
    auto *command = new KCommand(QStringLiteral("QhSvgProcess"));
    m_window->commands()->addCommand(command);
    KQuickHelpShadowButtonBase *otherButton = control::addQuickHelpButton(m_window.get(), m_feature);
    KQuickHelpShadowButtonBase *button = control::addQuickHelpButton(m_window.get(), command);
    m_window->show();
    KxFabroTpFeatureUtil::autoPopupCommand(QStringLiteral("QhSvgProcess"), QStringLiteral("m"), m_widget,
                                           true);
    EXPECT_EQ(button->autoPopUpCount(), 0) << "queued";
    ASSERT_TRUE(testsupport::waitUntil([&] { return button->autoPopUpCount() == 1; }));
    EXPECT_EQ(otherButton->autoPopUpCount(), 0);
    EXPECT_FALSE(command->property("autoPopup").toBool());
}

TEST_F(TpFeatureTest, PictureAssociationDependsOnTheApplication)
{
    EXPECT_TRUE(KxFabroTpFeatureUtil::instance()->canFeatureAssociate(QStringLiteral("kfabropicture")));
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->canFeatureAssociate(QStringLiteral("kaizolq")));
    control::setFabroAppConfigValue(QStringLiteral("kfabrocore"),
                                    QStringLiteral("EnableQhTpFeatureAssociate_TpFabroPictureProcess"),
                                    QStringLiteral("0"));
    control::clearFabroAppConfigCache();
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->canFeatureAssociate(QStringLiteral("kfabrovyppicture")));
    QCoreApplication::setApplicationName(QStringLiteral("zolq"));
    EXPECT_FALSE(KxFabroTpFeatureUtil::instance()->canFeatureAssociate(QStringLiteral("kfabropicture")));
    EXPECT_TRUE(KxFabroTpFeatureUtil::instance()->canFeatureAssociate(QStringLiteral("konlineicon")));
}

} // namespace

#include "kxfabrotpfeatureutil_test.moc"
