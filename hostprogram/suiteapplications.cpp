/*
 * Keeps one simulated application for each entry of a fixed program list and finds them by name or
 * position. The list and m_applications share one order, and its first entry doubles as the
 * program the host runs as. Tearing down takes two stages: the applications are destroyed, then
 * the destructor waits for their threads to leave the system.
 */
#include "suiteapplications.h"

#include "eventloopwait.h"

#include <QFileInfo>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kSuiteFolder = QStringLiteral("C:\\Program Files\\Zolq Office\\office6\\");

} // namespace

const std::vector<SuiteProgram> &SuiteApplications::programs()
{
    // Built at the first call, and it reads kSuiteFolder, so it must not be called while another
    // file's static objects are being initialised. The suite's own program has to stay first:
    // hostExePath(), zolq() and the fallback of application() take the front entry.
    static const std::vector<SuiteProgram> list = {
        {QStringLiteral("zolq"), QStringLiteral("zolq.exe"), kSuiteFolder + QStringLiteral("zolq.exe"),
         QStringLiteral("Quarterly report - Zolq"), false},
        {QStringLiteral("qir"), QStringLiteral("qir.exe"), kSuiteFolder + QStringLiteral("qir.exe"),
         QStringLiteral("Sales.xlsx - Qir"), false},
        {QStringLiteral("vyp"), QStringLiteral("vyp.exe"), kSuiteFolder + QStringLiteral("vyp.exe"),
         QStringLiteral("Launch.pptx - Vyp"), false},
        {QStringLiteral("notepad"), QStringLiteral("notepad.exe"),
         QStringLiteral("C:\\Windows\\System32\\notepad.exe"), QStringLiteral("Untitled - Notepad"), false},
        {QStringLiteral("lockbox"), QStringLiteral("lockbox.exe"),
         QStringLiteral("C:\\Program Files\\Lockbox\\lockbox.exe"), QStringLiteral("Lockbox password manager"),
         true},
    };
    return list;
}

const SuiteProgram *SuiteApplications::findProgram(const QString &name)
{
    // " Zolq.EXE " becomes "zolq.exe" and, with the ending cut, "zolq". One ending is removed, so
    // "zolq.exe.exe" finds nothing.
    QString key = name.trimmed().toLower();
    if (key.endsWith(QLatin1String(".exe")))
        key.chop(4);
    for (const SuiteProgram &program : programs()) {
        // The pointer leads into the static list, so the caller does not own it and it stays valid
        // while the program runs.
        if (program.name == key)
            return &program;
    }
    return nullptr;
}

QString SuiteApplications::hostExePath()
{
    return programs().front().exePath;
}

SuiteApplications::SuiteApplications()
{
    // Filled in list order, because application() uses the index of a list entry here.
    for (const SuiteProgram &program : programs()) {
        m_applications.push_back(std::make_unique<kplatform::control::SimulatedApplication>(
            program.exeName.toStdU16String(), program.exePath.toStdU16String(), program.title.toStdU16String()));
    }
}

SuiteApplications::~SuiteApplications()
{
    // QThread::wait() returns before a thread's own thread_local objects are
    // destroyed, and the platform keeps each thread's message queue in one that
    // reaches into the desktop session. The session must outlive them, so the
    // programs are gone only once the system has let their threads go.
    std::vector<long> threads;
    for (const auto &application : m_applications) {
        long thread = 0;
        // Asked from inside the program's own thread, since the system's thread id is that of the
        // caller. It must happen before the applications are cleared.
        application->run([&thread] { thread = syscall(SYS_gettid); });
        threads.push_back(thread);
    }
    m_applications.clear();
    // A thread that is gone has no entry under /proc/self/task. After five seconds the destructor
    // goes on even if one is left.
    runEventsUntil(
        [&threads] {
            for (long thread : threads) {
                if (QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(thread)))
                    return false;
            }
            return true;
        },
        5000);
}

// Compares names rather than addresses, so a copied SuiteProgram works too. A name outside the
// list gets the first program.
kplatform::control::SimulatedApplication &SuiteApplications::application(const SuiteProgram &program)
{
    const auto &list = programs();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == program.name)
            return *m_applications[i];
    }
    return *m_applications.front();
}

kplatform::control::SimulatedApplication &SuiteApplications::zolq()
{
    return *m_applications.front();
}

bool SuiteApplications::copy(const SuiteProgram &program, clipboardcontent::Formats formats)
{
    // The formats came by value, so the mark does not reach the caller's own set.
    if (program.marksCopiesPrivate)
        clipboardcontent::markPrivate(formats);
    return application(program).copy(formats);
}
