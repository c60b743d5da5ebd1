#include "desktop.h"
#include "strings.h"

#include <kplatform/control.h>

namespace kplatform {
namespace control {

void resetSession()
{
    Desktop &desktop = Desktop::instance();
    std::vector<std::function<void()>> hooks;
    std::map<DWORD, Process> processes;
    {
        std::lock_guard<std::mutex> lock(desktop.mutex);
        desktop.windows.clear();
        desktop.classes.clear();
        processes.swap(desktop.processes);
        desktop.postedLog.clear();
        for (auto &entry : desktop.queues) {
            ThreadQueue &queue = *entry.second;
            queue.posted.clear();
            queue.input.clear();
            queue.waiting = !queue.sent.empty();
            queue.quitPosted = false;
            queue.active = nullptr;
            queue.focus = nullptr;
            queue.keyState.fill(0);
        }
        hooks = desktop.resetHooks;
    }
    for (const auto &entry : processes)
        markProcessEnded(entry.second);
    for (const auto &hook : hooks)
        hook();
}

DWORD createProcess(const std::u16string &exeName, const std::u16string &exePath)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    Process process;
    process.id = desktop.nextProcess;
    desktop.nextProcess += 4;
    process.exeName = exeName;
    process.exePath = exePath;
    desktop.processes.emplace(process.id, process);
    return process.id;
}

bool processExists(DWORD processId)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return desktop.processes.count(processId) != 0;
}

std::vector<PostedMessage> postedMessages()
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    return desktop.postedLog;
}

void clearPostedMessages()
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    desktop.postedLog.clear();
}

int messageFilterAction(HWND hwnd, UINT message)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto window = desktop.findWindow(hwnd);
    if (!window)
        return -1;
    auto found = window->messageFilters.find(message);
    return found == window->messageFilters.end() ? -1 : found->second;
}

size_t pendingMessageCount(HWND hwnd)
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    auto window = desktop.findWindow(hwnd);
    if (!window)
        return 0;
    auto queue = desktop.queueOf(window->threadId);
    return queue ? queue->posted.size() + queue->sent.size() : 0;
}

std::vector<HWND> windows()
{
    Desktop &desktop = Desktop::instance();
    std::lock_guard<std::mutex> lock(desktop.mutex);
    std::vector<HWND> result;
    for (const auto &entry : desktop.windows)
        result.push_back(entry.first);
    return result;
}

std::u16string toUtf16(const std::string &utf8)
{
    return QString::fromStdString(utf8).toStdU16String();
}

std::string toUtf8(const std::u16string &utf16)
{
    return toQString(utf16).toStdString();
}

} // namespace control
} // namespace kplatform
