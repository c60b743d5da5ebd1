#include "taskpane.h"

#include <QDataStream>
#include <QVariant>

TaskPane::TaskPane(kplatform::control::SimulatedApplication &program)
    : m_window(program, u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}", u"__KONLINETASKPANE_WINDOW__")
{
}

QVariantHash TaskPane::decodeAction(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return QVariantHash();
    return value.toHash();
}

QList<QVariantHash> TaskPane::actions() const
{
    QList<QVariantHash> found;
    for (const RecordingWindow::Received &received : m_window.received()) {
        if (received.dwData == 2)
            found.append(decodeAction(received.bytes));
    }
    return found;
}

int TaskPane::startUpCount() const
{
    int count = 0;
    for (const QVariantHash &action : actions()) {
        if (action.value(QStringLiteral("action")).toString() == QLatin1String("startUp"))
            ++count;
    }
    return count;
}
