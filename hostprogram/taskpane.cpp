/*
 * Stands in for a task pane by owning a window in the inbox's program and reading back what the
 * inbox recorded for it. Nothing is cached: each query filters and decodes the recorded messages
 * again.
 */
#include "taskpane.h"

#include <QDataStream>
#include <QVariant>

TaskPane::TaskPane(CopyDataInbox &inbox)
    : m_inbox(inbox),
      m_window(inbox.program().createWindow(u"{4EC4DC5E-BE4E-4ACC-8E3F-6470555700E5}", u"__KONLINETASKPANE_WINDOW__"))
{
}

TaskPane::~TaskPane()
{
    m_inbox.program().destroyWindow(m_window);
}

QVariantHash TaskPane::decodeAction(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    QVariant value;
    stream >> value;
    // Cut-off or unreadable bytes give an empty hash, which actions() still lists, so its length
    // matches the messages with data word 2.
    if (stream.status() != QDataStream::Ok)
        return QVariantHash();
    return value.toHash();
}

QList<QVariantHash> TaskPane::actions() const
{
    QList<QVariantHash> found;
    for (const CopyDataInbox::Message &received : m_inbox.received(m_window)) {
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
