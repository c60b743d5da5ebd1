// What the widget tests share: a page widget of the tests (the template
// preview page's script object, shown when its page says it has initialised),
// the fixture that serves the tests' pages over loopback https with the core
// stand-in in place, and readers of the statistics events.
#pragma once

#include "testsupport.h"
#include "webviewtestpage.h"

#include "kfabrocommonwebwidget.h"
#include "kfabrowebpageperfhelper.h"
#include "ktemplatepreviewjsapi.h"

#include <kfabrolog.h>
#include <kuserinfohelper.h>

#include <kcoreapplication.h>
#include <khost/control.h>

#include <QImage>
#include <QPointer>

#include <memory>

class TestPageWidget : public KFabroCommonWebWidget
{
    Q_OBJECT
public:
    explicit TestPageWidget(QWidget *parent = nullptr, const QString &plugin = QStringLiteral("templatePreview"))
        : KFabroCommonWebWidget(parent, KSKeletonWaitList, plugin, -1)
    {
    }
    QPointer<KTemplatePreviewJsApi> api;

protected:
    void initJsObject() override
    {
        api = new KTemplatePreviewJsApi(container()->runner(), this);
        setJsObject(api);
        api->init();
        connect(api.data(), &KFabroCommonJsApi::webPageInitialed, this, &KFabroCommonWebWidget::showWebWidget);
    }
};

class WidgetPageTest : public webviewtest::PageTest
{
protected:
    WidgetPageTest() : PageTest(QStringLiteral(KFABRO_WIDGETS_TEST_PAGES)) {}

    void SetUp() override
    {
        khost::control::resetHostState();
        app.reset(new KCoreApplication);
        // The core stand-in (with its preload page) is the suite's add-on.
        khost::control::setFrameworksDir(QStringLiteral(KFABRO_CORE_STANDIN_FRAMEWORKS));
        PageTest::SetUp();
        fabro::detail::resetPluginShowReport();
        khost::control::clearPostedEvents();
    }

    void TearDown() override
    {
        widget.reset();
        PageTest::TearDown();
        fabro::detail::setWebWidgetWatchdogDelay(20000);
        FabroTr::KUserInfoHelper::releaseInstance();
        KFabroLog::releaseInstance();
        app.reset();
    }

    // Makes the widget (shown, 400 x 300) and initialises it on a page of the tests.
    void openWidget(const QString &url, const QString &plugin = QStringLiteral("templatePreview"))
    {
        widget.reset(new TestPageWidget(nullptr, plugin));
        widget->resize(400, 300);
        widget->show();
        widget->init(url, QStringLiteral("appid-test"), false, CefWebViewJSApiDefault);
    }

    QJsonObject pageResults() { return webviewtest::pageResults(*widget->container()); }

    // Saves the widget's grab once the view has drawn something (a grab of
    // one colour only, at most 5 s); false when it could not be written.
    static bool saveDrawnGrab(QWidget *shown)
    {
        testsupport::waitUntil([shown] {
            const QImage image = shown->grab().toImage();
            const QRgb first = image.pixel(0, 0);
            for (int y = 0; y < image.height(); y += 4) {
                for (int x = 0; x < image.width(); x += 4) {
                    if (image.pixel(x, y) != first)
                        return true;
                }
            }
            return false;
        }, 5000);
        return !testsupport::saveGrab(shown).isEmpty();
    }

    static QList<khost::control::PostedEvent> events(const QString &name)
    {
        QList<khost::control::PostedEvent> found;
        for (const auto &event : khost::control::postedEvents()) {
            if (event.name == name)
                found.append(event);
        }
        return found;
    }
    static QStringList perfLoadTypes()
    {
        QStringList types;
        for (const auto &event : events(QStringLiteral("fabro_common_webpage_perf")))
            types << event.params.value(QStringLiteral("load_type"));
        return types;
    }

    std::unique_ptr<KCoreApplication> app;
    std::unique_ptr<TestPageWidget> widget;
};
