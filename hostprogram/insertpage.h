// The host program's insert mode: a page of ours in the host's web view
// inserts online resources through the add-on's script object
// (KFabroCommonJsApi). The files come from a loopback HTTPS server of the
// program's own (LoopbackHttpsServer) through the add-on's batch downloads and
// the host's download manager; the suite's core library (its stand-in,
// installed into the profile's add-on folder) applies them to the document
// model. A picture goes twice onto a "vyp" slide (the second time from the
// cache), a text box with its font into a "zolq" document, and a text box
// whose file the service does not have fails. The transcript shows each
// call, answer and pushed event, the document's shapes before and after, its
// undo steps, what the server was asked and the use reports.
#pragma once

#include "transcriptprinter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class LoopbackHttpsServer;
class KxDocument;

class InsertPageSession
{
public:
    // `coreLibrary`: the core library to install (empty: the one the build made).
    explicit InsertPageSession(TranscriptPrinter &out, const QString &coreLibrary = QString());
    // Runs both documents' insertions and says whether every check held.
    // Needs the host session's core application.
    bool run(int timeoutMs = 30000);

    // The one the build made.
    static QString defaultCoreLibrary();

private:
    struct PageRun
    {
        bool done = false;
        QList<QPair<QString, QJsonObject>> pushes; // name, parsed text, in order
    };

    bool installCoreLibrary();
    void clearEarlierRun(const QJsonArray &items);
    PageRun runPage(const QJsonArray &items, int timeoutMs);
    void printShapes(const QString &title, KxDocument *document);
    bool presentation(LoopbackHttpsServer &server, int timeoutMs);
    bool textDocument(LoopbackHttpsServer &server, int timeoutMs);

    TranscriptPrinter &m_out;
    QString m_coreLibrary;
};
