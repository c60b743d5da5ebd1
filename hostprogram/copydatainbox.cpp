/*
 * Moves recorded messages out of a simulated program into a list of its own and answers queries
 * from that list. Each query collects first, so it also sees what has just arrived.
 */
#include "copydatainbox.h"

CopyDataInbox::CopyDataInbox(kplatform::control::SimulatedApplication &program) : m_program(program) {}

void CopyDataInbox::collect()
{
    std::vector<kplatform::control::ReceivedCopyData> taken;
    m_program.run([&] {
        taken = m_program.receivedCopyData();
        m_program.clearReceivedCopyData();
    });
    // Works on the local copy, after the program's record has been emptied.
    for (const kplatform::control::ReceivedCopyData &entry : taken) {
        Message message;
        message.wParam = entry.wParam;
        message.dwData = entry.dwData;
        message.bytes = QByteArray(reinterpret_cast<const char *>(entry.bytes.data()), int(entry.bytes.size()));
        m_messages.append({entry.window, message});
    }
}

QList<CopyDataInbox::Message> CopyDataInbox::received(HWND window, int from)
{
    collect();
    QList<Message> found;
    // The index counts the given window's messages only: with arrivals for A, B, A, asking for A
    // from 1 gives the third arrival.
    int index = 0;
    for (const auto &entry : m_messages) {
        if (entry.first != window)
            continue;
        if (index++ >= from)
            found.append(entry.second);
    }
    return found;
}

int CopyDataInbox::count(HWND window)
{
    collect();
    int total = 0;
    for (const auto &entry : m_messages)
        total += entry.first == window ? 1 : 0;
    return total;
}
