// Answers the cloud-service dialogs that open while it lives, as the user
// would: from the dialog's own modal loop, with a click sent to the button of
// the answer. It saves a grab of each dialog before answering it.
#pragma once

#include "kfabrocloudservicedlg.h"
#include "testsupport.h"

#include <khost/control.h>
#include <ksettings.h>

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace remindtest {

// The user id the login manager has cached ("" for none).
inline void setCachedUser(const QString &id)
{
    KZOLQCloudSafeSettings settings;
    settings.beginGroup(QStringLiteral("userinfo"));
    settings.setValue(QStringLiteral("userid"), id);
}

// The plug-in settings of group "kfabrocommon".
inline QVariant setting(const QString &key)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    return settings.value(key);
}
inline void setSetting(const QString &key, const QVariant &value)
{
    KPluginsSettings settings;
    settings.beginGroup(QStringLiteral("kfabrocommon"));
    settings.setValue(key, value);
}

// The parameters of each statistics event of that name posted since the last clear.
inline QList<QHash<QString, QString>> postedEvents(const QString &name)
{
    QList<QHash<QString, QString>> events;
    for (const auto &event : khost::control::postedEvents()) {
        if (event.name == name)
            events.append(event.params);
    }
    return events;
}

} // namespace remindtest

class CloudServiceDialogAnswerer
{
public:
    enum Answer
    {
        Open,         // "open and download"
        OnlyDownload, // "only download"
        Close,        // the close button
        Leave         // nothing: the dialog stays up
    };
    struct Shown
    {
        QWidget *parent = nullptr;
        QString appId;
        QString appVersion;
        int showCount = 0; // as stored when the dialog was up
    };

    explicit CloudServiceDialogAnswerer(std::function<Answer()> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerOpenDialogs(); });
        m_timer.start();
    }

    QList<Shown> shown;

private:
    void answerOpenDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<KFabroCloudServiceDlg *>(widget);
            if (!dialog || !dialog->isVisible() || m_answered.contains(dialog))
                continue;
            m_answered.append(dialog);
            shown.append({dialog->parentWidget(), dialog->reportAppId(), dialog->reportAppVersion(),
                          KFabroCloudServiceDlg::showCount()});
            testsupport::saveGrab(dialog, QStringLiteral("cloud-service-%1").arg(shown.size()));
            const Answer answer = m_answer();
            const char *name = answer == Open           ? "openButton"
                               : answer == OnlyDownload ? "onlyDownloadButton"
                               : answer == Close        ? "closeButton"
                                                        : nullptr;
            if (!name)
                continue;
            // The answer may have ended the dialog (a test deleting its caller).
            if (!dialog->isVisible())
                continue;
            if (auto *button = dialog->findChild<QPushButton *>(QLatin1String(name)))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    }

    std::function<Answer()> m_answer;
    QList<QPointer<QWidget>> m_answered;
    QTimer m_timer;
};
