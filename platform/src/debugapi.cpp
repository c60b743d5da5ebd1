#include "strings.h"

#include <kplatform/control.h>
#include <kplatform/debugapi.h>

#include <deque>
#include <mutex>

namespace {

const size_t kKeptStrings = 1000;

struct DebugOutput
{
    std::mutex mutex;
    std::deque<std::u16string> strings;
};

DebugOutput &debugOutputLog()
{
    static auto *log = new DebugOutput; // written until the very end of the process
    return *log;
}

void keep(std::u16string text)
{
    DebugOutput &log = debugOutputLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.strings.push_back(std::move(text));
    while (log.strings.size() > kKeptStrings)
        log.strings.pop_front();
}

} // namespace

void WINAPI OutputDebugStringW(LPCWSTR lpOutputString)
{
    if (lpOutputString)
        keep(lpOutputString);
}

void WINAPI OutputDebugStringA(LPCSTR lpOutputString)
{
    if (lpOutputString)
        keep(QString::fromLocal8Bit(lpOutputString).toStdU16String());
}

namespace kplatform {
namespace control {

std::vector<std::u16string> debugOutput()
{
    DebugOutput &log = debugOutputLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return std::vector<std::u16string>(log.strings.begin(), log.strings.end());
}

void clearDebugOutput()
{
    DebugOutput &log = debugOutputLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.strings.clear();
}

} // namespace control
} // namespace kplatform
