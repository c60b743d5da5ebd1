/*
 * Plays the activity banner and the cloud-service dialog through from start to end and checks what
 * each of them did. A local https server supplies the configuration and the icon, settings point
 * the banner at that server, and a shared memory segment announces that resources are ready; all
 * of this is in place before the banner starts. The banner is then shown, closed, and asked again
 * after the clock has been moved forward. Last, a timer plays the user who answers the dialog.
 * Early failures end the run, while later ones are gathered in one result so that the remaining
 * checks still print.
 */
#include "bannerpage.h"

#include "eventloopwait.h"
#include "loopbackhttpsserver.h"

#include <kfabroactivitywidget.h>
#include <kfabroclock.h>
#include <kfabrocloudservice.h>
#include <kfabrocloudservicedlg.h>

#include <krt/krt.h>
#include <ksettings.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSharedMemory>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

const char kModule[] = "kfabropicture";
const char kChannel[] = "kfabrohost_banner";

// Draws an orange disc on a transparent ground and returns it encoded as PNG, so no image file is
// needed on disk.
QByteArray iconPng()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xff, 0x8a, 0x00));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(2, 2, 28, 28));
    // Painting ends before the image is encoded, so that save() reads a finished picture.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the reply to the banner's configuration request: one activity with one material, whose
// icon address points back at the loopback server. The icon request can therefore be counted there
// too.
QByteArray activityConfiguration(const QString &iconUrl)
{
    const QJsonObject element{
        {QStringLiteral("text"), QStringLiteral("Have a look")},
        {QStringLiteral("color_type"), QStringLiteral("1")},
        {QStringLiteral("dic_text"), QStringLiteral("New spring pictures for your slides")},
        {QStringLiteral("icon_pic"), iconUrl},
        {QStringLiteral("jump_type"), QStringLiteral("1")},
        {QStringLiteral("link"), QStringLiteral("https://fabro.example/spring")}};
    const QJsonObject material{{QStringLiteral("name"), QStringLiteral("spring")},
                               {QStringLiteral("id"), 31},
                               {QStringLiteral("element"), element}};
    const QJsonObject data{
        {QStringLiteral("system_id"), QStringLiteral("spring-2027")},
        {QStringLiteral("id"), 3},
        {QStringLiteral("ab_group"), QStringLiteral("a")},
        {QStringLiteral("package_id"), 1},
        {QStringLiteral("config"), QJsonObject{{QStringLiteral("material"), QJsonArray{material}}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonArray{data}}})
        .toJson(QJsonDocument::Compact);
}

// The suite's core module says that its resources are ready, as it does for
// every process of the suite.
bool publishInitResource(QSharedMemory &segment)
{
    // Joins a segment that already exists and creates one only when there is none, since another
    // process may have made it first.
    if (!segment.attach() && !segment.create(1024))
        return false;
    // An application named "Demo" gives the key "demo_initresource" inside the "kfabrocore"
    // object.
    const QByteArray json = "{\"kfabrocore\": {\"" + QCoreApplication::applicationName().toLower().toUtf8() +
                            "_initresource\": \"1\"}}";
    // The text must be strictly shorter than the segment, so that at least one zero byte is left
    // after it as a terminator. The size is tested first, so a text that is too long returns
    // without taking the lock.
    if (json.size() >= segment.size() || !segment.lock())
        return false;
    // Clears what an earlier writer left, or the tail of a longer old text would follow the new
    // one.
    std::memset(segment.data(), 0, static_cast<size_t>(segment.size()));
    std::memcpy(segment.data(), json.constData(), static_cast<size_t>(json.size()));
    segment.unlock();
    return true;
}

// Sends a left press and release to the middle of the widget. sendEvent() delivers at once, so the
// widget's handlers have run by the time this returns, and callers can check the effect directly.
void click(QWidget *target)
{
    const QPoint local = target->rect().center();
    const QPoint global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // On release the left button is the one that changed, but it is no longer among the buttons
    // held, hence NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

bool BannerSession::run(int timeoutMs)
{
    m_out.step(
        QStringLiteral("The resource service's configuration and icon come from a loopback https server"));
    // The server is a local of the whole run, because the banner's requests reach it until the
    // very end.
    LoopbackHttpsServer server;
    QString error;
    const bool listening = server.start(&error);
    if (!m_out.check(listening,
                     listening
                         ? QStringLiteral("the server listens on %1").arg(server.url(QString()).toString())
                         : error))
        return false;
    server.trustAuthority();
    const QString iconUrl = server.url(QStringLiteral("/icons/spring.png")).toString();
    server.serve(QStringLiteral("/icons/spring.png"), "image/png", iconPng());
    server.serveToPost(QStringLiteral("/activity/config"), "application/json",
                       activityConfiguration(iconUrl));
    {
        // The address must be stored before the banner starts, as the checks below expect its
        // request at this server.
        KPluginsSettings settings;
        settings.beginGroup(QStringLiteral("kfabrocommon"));
        settings.setValue(QStringLiteral("activityConfigUrl"),
                          server.url(QStringLiteral("/activity/config")).toString());
    }
    // The segment object has to live as long as the run: its destructor detaches, and a segment
    // that nobody is attached to can vanish with its contents.
    QSharedMemory segment(QStringLiteral("fabro_shared_memory"));
    if (!m_out.check(publishInitResource(segment), QStringLiteral("the core says its resources are ready")))
        return false;

    QWidget window;
    window.setWindowTitle(QStringLiteral("kfabrohost: the activity banner"));
    window.resize(420, 120);
    auto *layout = new QVBoxLayout(&window);
    auto *banner = new KFabroActivityWidget(QLatin1String(kModule), QLatin1String(kChannel), &window);
    banner->setFixedHeight(28);
    layout->addWidget(banner);
    layout->addStretch();
    window.show();

    m_out.step(QStringLiteral("The banner asks for the activity of the channel \"%1\"")
                   .arg(QLatin1String(kChannel)));
    banner->start();
    const bool up = runEventsUntil([&] { return banner->isBannerShown(); }, timeoutMs);
    // Both texts go into one arg() call, so a "%2" inside the first text would not be taken for a
    // placeholder.
    bool ok = m_out.check(up, QStringLiteral("the banner shows \"%1\" with the link \"%2\"")
                                  .arg(banner->descriptionWidget()->text(), banner->jumpWidget()->text()));
    if (!ok)
        return false;
    const QList<QByteArray> posted = server.postedBodies(QStringLiteral("/activity/config"));
    // value(0) gives an empty array when nothing was posted. The parsed object is then empty too,
    // and the check below fails instead of reading past the list.
    const QJsonObject body = QJsonDocument::fromJson(posted.value(0)).object();
    // The check stands before "&& ok" here and below, so it runs and prints even after an earlier
    // one failed.
    ok = m_out.check(posted.size() == 1 &&
                         body.value(QStringLiteral("channel_code")).toString() == QLatin1String(kChannel),
                     QStringLiteral("the request named the channel: %1")
                         .arg(QString::fromUtf8(posted.value(0)).simplified())) &&
         ok;
    const QString cached =
        krt::dirs::officeData() + QLatin1Char('/') + kModule + QStringLiteral("/icons/spring.png");
    // Three things must hold together: one single request for the icon, the file in the cache
    // directory, and a pixmap in the icon widget.
    ok = m_out.check(server.requestCount(QStringLiteral("/icons/spring.png")) == 1 &&
                         QFileInfo::exists(cached) &&
                         !banner->iconWidget()->pixmap(Qt::ReturnByValue).isNull(),
                     QStringLiteral("its icon was fetched once and kept in %1")
                         .arg(QDir::toNativeSeparators(cached))) &&
         ok;
    const QString grab = krt::dirs::officeData() + QStringLiteral("/kfabrohost/banner.png");
    // save() does not create directories, so the folder is made first. The dialog's picture
    // further down is saved to the same folder.
    QDir().mkpath(QFileInfo(grab).absolutePath());
    ok = m_out.check(window.grab().save(grab, "PNG"),
                     QStringLiteral("the window's grab is in %1").arg(QDir::toNativeSeparators(grab))) &&
         ok;

    m_out.step(QStringLiteral("The user closes the banner"));
    click(banner->closeWidget());
    ok = m_out.check(!banner->isVisible(), QStringLiteral("the banner is closed")) && ok;
    // The baseline for both checks that follow: the count must stay the same while the banner is
    // closed and grow by exactly one afterwards.
    const int asked = server.requestCount(QStringLiteral("/activity/config"));
    // Moves the program's clock by 3,600,000 ms, one hour, without waiting.
    fabro::detail::advanceClock(60 * 60 * 1000);
    banner->retryNow();
    // Gives an unwanted request 300 ms to show up; checking at once could miss it.
    runEventsFor(300);
    ok = m_out.check(!banner->isVisible() && server.requestCount(QStringLiteral("/activity/config")) == asked,
                     QStringLiteral("an hour later it stays closed and asks nothing (closed for %1 hours)")
                         .arg(kActivityCloseIntervalMs / 3600000)) &&
         ok;
    // Added to the hour already passed, this puts the clock one hour beyond the end of the closing
    // interval.
    fabro::detail::advanceClock(kActivityCloseIntervalMs);
    banner->retryNow();
    const bool again = runEventsUntil([&] { return banner->isBannerShown(); }, timeoutMs);
    ok = m_out.check(again && server.requestCount(QStringLiteral("/activity/config")) == asked + 1,
                     QStringLiteral("after its interval it asks again and shows itself")) &&
         ok;
    // No return lies between the first advance and this line, so the clock is put back on each
    // path that moved it.
    fabro::detail::resetClock();

    m_out.step(QStringLiteral("A download asks the user about the resource cloud service"));
    QString clicked;
    QTimer answer;
    answer.setInterval(20);
    // Plays the user. The call that shows the dialog has to run events while the dialog is up, and
    // this timer then finds the dialog among the top-level windows. It must be started before that
    // call.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<KFabroCloudServiceDlg *>(widget);
            // Once a text is recorded, later ticks do nothing, so the button is clicked a single
            // time.
            if (!dialog || !dialog->isVisible() || !clicked.isEmpty())
                continue;
            if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("openButton"))) {
                // Text and picture are taken before the click, because the click may close the
                // dialog.
                clicked = button->text();
                dialog->grab().save(krt::dirs::officeData() + QStringLiteral("/kfabrohost/cloud-service.png"),
                                    "PNG");
                click(button);
            }
        }
    });
    answer.start();
    const int countBefore = KFabroCloudServiceDlg::showCount();
    const bool shown = checkShowCloudServiceDlg(&window, QStringLiteral("kfabrohost"), QStringLiteral("1.0"));
    answer.stop();
    // Starts at a value that cannot pass for "on" should the switch not be read.
    int state = -1;
    const bool stored = readCloudServiceSwitch(state);
    // Compares against the dialog's own translation, so the check holds in whatever language is
    // installed.
    ok = m_out.check(shown && clicked == KFabroCloudServiceDlg::tr("open and download"),
                     QStringLiteral("the dialog came up and the user clicked \"%1\"").arg(clicked)) &&
         ok;
    ok = m_out.check(stored && state == 1,
                     QStringLiteral("the switch stored for the user is %1 (on)").arg(state)) &&
         ok;
    const int countAfter = KFabroCloudServiceDlg::showCount();
    ok = m_out.check(countAfter == countBefore + 1,
                     QStringLiteral("the dialog has been shown %1 time(s) to this user").arg(countAfter)) &&
         ok;
    ok = m_out.check(!checkShowCloudServiceDlg(&window, QStringLiteral("kfabrohost"), QStringLiteral("1.0")),
                     QStringLiteral("right after, it is not shown again (10 seconds apart)")) &&
         ok;
    // The banner goes before its window, which then no longer owns it. Events run on until no
    // query is in flight, while the server is still there to answer.
    delete banner;
    runEventsUntil([] { return !KFabroActivityWidget::isQueryRunning(); }, timeoutMs);
    return ok;
}
