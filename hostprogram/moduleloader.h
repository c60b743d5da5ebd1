// Loads the clipboard add-on as the suite's host does: dlopen of the module
// file, its one entry `AcceptHostMessage` called on the user-interface thread
// with the suite's command line, dlclose when the host quits, and a check that
// the dynamic linker really let the module go (a module that something pins
// would keep its code and threads in the process after the host is done).
//
// Thread-safety: the user-interface thread only.
#pragma once

#include <QString>

class ModuleLoader
{
public:
    // int AcceptHostMessage(int, int, const WCHAR *commandLine, int, int): the
    // four numbers are the host's and are passed as 0.
    using Entry = int (*)(int, int, const char16_t *, int, int);

    enum class UnloadResult
    {
        NotLoaded,
        Unloaded,    // dlclose succeeded and the module is gone
        StillLoaded, // dlclose succeeded but the module stays mapped
        CloseFailed, // dlclose reported an error
    };

    ModuleLoader() = default;
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    // The module the build made.
    static QString defaultModulePath();

    // False with `error` when the file cannot be loaded or has no entry.
    bool load(const QString &path, QString *error);
    bool isLoaded() const { return m_handle != nullptr; }
    QString path() const { return m_path; }

    // The suite's command line: its program, then "/tr=<request>", then
    // "/qc=<base64 of the text's UTF-8>" when there is a text.
    static QString commandLine(const QString &program, int request, const QString &text = QString());
    // Calls the entry; -1 when no module is loaded.
    int acceptHostMessage(const QString &commandLine);

    UnloadResult unload(QString *detail);

private:
    void *m_handle = nullptr;
    Entry m_entry = nullptr;
    QString m_path;
};
