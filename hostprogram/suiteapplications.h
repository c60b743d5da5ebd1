// The programs of the host session, each a simulated process of the platform's
// desktop session with a window that copies and an editor that pastes: the
// suite's word processor, spreadsheet and presentation program ("zolq.exe",
// "qir.exe", "vyp.exe"), one other program ("notepad.exe") and a password
// manager ("lockbox.exe") that marks every copy private, as such programs do.
//
// Thread-safety: the user-interface thread; the programs run on threads of
// their own.
#pragma once

#include "clipboardcontent.h"

#include <kplatform/simulation.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct SuiteProgram
{
    QString name;    // how a person names it in the shell: "zolq", "notepad", ...
    QString exeName; // "zolq.exe"
    QString exePath;
    QString title;
    bool marksCopiesPrivate = false;
};

class SuiteApplications
{
public:
    // Starts every program.
    SuiteApplications();
    ~SuiteApplications();

    // The programs in the order they are listed to a person.
    static const std::vector<SuiteProgram> &programs();
    // The program that `name` names, with or without ".exe", any case; null for none.
    static const SuiteProgram *findProgram(const QString &name);
    // "C:\Program Files\Zolq Office\office6\zolq.exe": the suite's own program,
    // the one the host runs as.
    static QString hostExePath();

    kplatform::control::SimulatedApplication &application(const SuiteProgram &program);
    kplatform::control::SimulatedApplication &zolq();

    // Copies the formats in that program as it would (with its private mark when
    // it has one). False when the clipboard could not be had.
    bool copy(const SuiteProgram &program, clipboardcontent::Formats formats);

private:
    std::vector<std::unique_ptr<kplatform::control::SimulatedApplication>> m_applications;
};
