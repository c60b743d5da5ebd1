/*
 * Checks the translation between clipboard format ids and names in both directions, and which ids
 * count as pictures. Standard formats are matched against a fixed table of constants. Other names
 * go through the system's registration, so asking for the id of an unknown name creates a format,
 * and its name can then be looked up by that id. Ids with neither source must give an empty name.
 */
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"

#include <windows.h>
#include <kplatform/control.h>

#include <gtest/gtest.h>

#include <thread>

using namespace clpbrd;

namespace {

struct StandardName
{
    quint16 id;
    const char *name;
};

// The ids have gaps, as after 17 and 131, so a row's position says nothing about its id.
const StandardName kStandardNames[] = {
    {1, "CF_TEXT"},          {2, "CF_BITMAP"},          {3, "CF_METAFILEPICT"},
    {4, "CF_SYLK"},          {5, "CF_DIF"},             {6, "CF_TIFF"},
    {7, "CF_OEMTEXT"},       {8, "CF_DIB"},             {9, "CF_PALETTE"},
    {10, "CF_PENDATA"},      {11, "CF_RIFF"},           {12, "CF_WAVE"},
    {13, "CF_UNICODETEXT"},  {14, "CF_ENHMETAFILE"},    {15, "CF_HDROP"},
    {16, "CF_LOCALE"},       {17, "CF_DIBV5"},          {128, "CF_OWNERDISPLAY"},
    {129, "CF_DSPTEXT"},     {130, "CF_DSPBITMAP"},     {131, "CF_DSPMETAFILEPICT"},
    {142, "CF_DSPENHMETAFILE"},
};

} // namespace

TEST(ClipboardFormatNames, StandardFormatsGoByTheirConstantsNamesBothWays)
{
    for (const StandardName &row : kStandardNames) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clipboardFormatName(row.id), QString::fromLatin1(row.name));
        EXPECT_EQ(clipboardFormatId(QString::fromLatin1(row.name)), row.id);
    }
}

TEST(ClipboardFormatNames, RegisteredFormatsGoByTheirRegisteredNames)
{
    EXPECT_EQ(clipboardFormatName(static_cast<quint16>(cfHtmlFormat)), QStringLiteral("HTML Format"));
    const quint16 rtf = clipboardFormatId(QStringLiteral("Rich Text Format"));
    EXPECT_EQ(rtf, cfRichTextFormat);
    // Asking again must find the existing registration and not make a second id.
    EXPECT_EQ(clipboardFormatId(QStringLiteral("Rich Text Format")), rtf);
}

TEST(ClipboardFormatNames, NamesCompareWithCaseSoALowerCaseStandardNameIsANewFormat)
{
    const quint16 id = clipboardFormatId(QStringLiteral("cf_dib"));
    // Registered formats get ids from 0xC000 to 0xFFFF, so this bound shows that "cf_dib" was
    // registered and not taken for CF_DIB, which is 8.
    EXPECT_GE(id, 0xC000);
    EXPECT_EQ(clipboardFormatName(id), QStringLiteral("cf_dib"));
}

TEST(ClipboardFormatNames, AnIdNeitherStandardNorRegisteredHasNoName)
{
    EXPECT_TRUE(clipboardFormatName(0x0200).isEmpty()); // a private format id
    // This id lies in the registered range, so the range alone must not produce a name.
    EXPECT_TRUE(clipboardFormatName(0xFFFF).isEmpty());
    EXPECT_TRUE(clipboardFormatName(0).isEmpty());
}

TEST(ClipboardFormatNames, ANameAnotherProcessRegisteredKeepsItsIdAndName)
{
    const DWORD otherProcess = kplatform::control::createProcess(u"notepad.exe", u"C:\\Windows\\notepad.exe");
    UINT registered = 0;
    // The registration runs on its own thread, with the other process in scope there, so the
    // lookups below are made outside that scope.
    std::thread other([&] {
        kplatform::control::ScopedProcess scope(otherProcess);
        registered = RegisterClipboardFormatW(u"Notepad Private Text");
    });
    // Joining first makes the write to registered visible here and free of a race.
    other.join();
    ASSERT_NE(registered, 0u);
    EXPECT_EQ(clipboardFormatName(static_cast<quint16>(registered)), QStringLiteral("Notepad Private Text"));
    EXPECT_EQ(clipboardFormatId(QStringLiteral("Notepad Private Text")), registered);
}

TEST(ClipboardFormatNames, PictureFormats)
{
    // The false rows matter as much: TIFF and GIF hold images too, yet they are not counted as
    // picture formats.
    const struct
    {
        quint16 id;
        bool picture;
    } rows[] = {
        {CF_BITMAP, true},
        {CF_DIB, true},
        {CF_DIBV5, true},
        {CF_ENHMETAFILE, true},
        {CF_METAFILEPICT, true},
        {static_cast<quint16>(cfPng), true},
        {static_cast<quint16>(cfJpg), true},
        {static_cast<quint16>(cfJfif), true},
        {static_cast<quint16>(cfImageBmp), true},
        {CF_TIFF, false},
        {CF_UNICODETEXT, false},
        {static_cast<quint16>(cfGif), false},
        {static_cast<quint16>(cfHtmlFormat), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(isPictureFormat(row.id), row.picture);
    }
}
