// The "message" runner: tasks run on the worker of one host poster, which also
// owns a hidden message-only window. Other processes find the window by its
// class "DCDF7F48-842B-461A-8728-48A398E28834_<module>" and name
// "ThreadRunnerWindow_<module>" (<module>: the lower-case base name of the
// module's own file); each WM_COPYDATA sent to it becomes a notification to the
// runner's observers: {"runner": "message", "message": {"type": dwData,
// "content": the bytes as local 8-bit text}}. Delayed tasks are not tracked:
// nothing runs them early at the end.
#pragma once

#include "kthreadrunner.h"

#include <windows.h>

namespace fabro {

class KThreadRunnerForMessage : public KThreadRunner
{
    Q_OBJECT
public:
    KThreadRunnerForMessage();
    ~KThreadRunnerForMessage() override;

    bool init() override;
    QSharedPointer<KThreadTaskCanceller> postTask(Task task, const KThreadTaskLocation &location) override;
    QSharedPointer<KThreadTaskCanceller> postDelayTask(Task task, int ms,
                                                       const KThreadTaskLocation &location) override;

    // The names of this module's window (the process-wide name buffers).
    static QString moduleName();
    static QString windowClassName();
    static QString windowName();
    // The module-name rule, on a full path: the file name up to its first dot, in lower case.
    static QString moduleNameFromPath(const QString &path);

    HWND window() const { return m_window; }

private:
    void createMessageWindow();
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    KThreadTaskPoster *m_poster = nullptr;
    HWND m_window = nullptr;
    HINSTANCE m_instance = nullptr;
};

} // namespace fabro
