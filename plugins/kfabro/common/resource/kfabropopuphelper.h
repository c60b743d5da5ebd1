// The document side of the switch offer for a small selected picture: whether
// the offer may show, the user's refusal remembered on the picture, and the
// switch handed to the host command that performs it.
//
// The refusal is the key "onceSwitch" = "1" of the picture's shape tag
// (kxshapetag.h). When the picture's description is the user's own text the
// tag is not written; the refusal is then remembered for the rest of the
// process, by the document and the shape's id.
// Thread-safety: the UI thread.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class KMainWindow;

class KFabroPopupHelper : public QObject
{
    Q_OBJECT
public:
    // The parent is not used: the process-wide helper has none.
    explicit KFabroPopupHelper(QObject *parent = nullptr);
    // The process-wide helper the pages share (made with the popup handler's library).
    static KFabroPopupHelper *instance();

    // True for a selected picture of the middle size class that was not refused.
    bool canShowSwitchProcess();
    // Remembers the refusal on the selected picture while the command is enabled.
    void disableSwitchProcess(KMainWindow *window, const QString &commandId);
    // Queues the command's "onSwitchProcess" with `argument`.
    void switchProcess(KMainWindow *window, const QString &commandId, const QString &argument);

private:
    QSet<QString> m_refusedInMemory;
};
