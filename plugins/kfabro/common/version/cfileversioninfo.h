// The standard string entries of a file's version resource, read once at
// construction through the Windows version API. Entries the resource lacks, or
// all of them when the file has no version resource, stay empty.
#pragma once

#include <windows.h>

#include <QString>

#include <string>

class CFileVersionInfo
{
public:
    // A null path means the executable of the current process.
    explicit CFileVersionInfo(LPCWSTR path);
    virtual ~CFileVersionInfo();

    // Reads the translation table and then the entries of the first translation.
    HRESULT readVersionInfo(LPCWSTR path);
    // Fills the twelve entries for one translation (language in the low word,
    // code page in the high word).
    HRESULT readStringEntries(LPCWSTR path, DWORD translation);

    // The file version in dotted form: "6, 1, 0, 2" becomes "6.1.0.2"; a version
    // without commas is returned unchanged; missing parts of a shorter comma
    // form are 0.
    QString getFileVersion() const;

    std::u16string comments;
    std::u16string companyName;
    std::u16string fileDescription;
    std::u16string fileVersion;
    std::u16string internalName;
    std::u16string legalCopyright;
    std::u16string legalTrademarks;
    std::u16string originalFilename;
    std::u16string privateBuild;
    std::u16string productName;
    std::u16string productVersion;
    std::u16string specialBuild;
};
