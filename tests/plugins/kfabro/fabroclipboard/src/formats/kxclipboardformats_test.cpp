/*
 * Checks that the clipboard format variables already hold system-registered ids when the tests
 * run, and that each id leads back to its name. The first test walks a table of variables and
 * names, checks the range of every id and looks its name up with clipboardFormatName. The second
 * registers some names again and expects the ids that the variables hold.
 */
#include "kxclipboardformatnames.h"
#include "kxclipboardformats.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace clpbrd;

TEST(RegisteredClipboardFormats, EveryNameHasItsIdBeforeTheTestsRun)
{
    const struct
    {
        UINT id;
        const char *name;
    } rows[] = {
        {cfApplicationXColor, "application/x-color"},
        {cfEmbedSource, "Embed Source"},
        {cfFileContents, "FileContents"},
        {cfFileGroupDescriptor, "FileGroupDescriptor"},
        {cfFileGroupDescriptorW, "FileGroupDescriptorW"},
        {cfHtmlFormat, "HTML Format"},
        {cfLinkSource, "Link Source"},
        {cfLinkSourceDescriptor, "Link Source Descriptor"},
        {cfPng, "PNG"},
        {cfRichTextFormat, "Rich Text Format"},
        {cfUniformResourceLocator, "UniformResourceLocator"},
        {cfUniformResourceLocatorW, "UniformResourceLocatorW"},
        {cfImageBmp, "image/bmp"},
        {cfVarnexDataDescriptor, "Varnex Data Descriptor"},
        {cfOfficeDrawingShapeFormat, "Office Drawing Shape Format"},
        {cfVarnexQir, "Varnex Qir 6.0 Format"},
        {cfGif, "GIF"},
        {cfIgnoreThisChange, "IgnoreThisChange"},
        {cfJfif, "JFIF"},
        {cfJpg, "JPG"},
        {cfVarnexDrawingShapeFormat, "Varnex Drawing Shape Format"},
        {cfVarnexMail, "Varnex MAIL 6.0 Format"},
        {cfEmbeddedObject, "Embedded Object"},
        {cfPowerPointSlidesPackage, "PowerPoint 14.0 Slides Package"},
        {cfTextHtml, "text/html"},
        {cfTextPlain, "text/plain"},
        {cfTxtAsHtml, "txt as html"},
        {cfVisioShapes, "Visio 11.0 Shapes"},
        {cfVarnexVyp, "Varnex Vyp 6.0 Format"},
        {cfVarnexZolq, "Varnex Zolq 6.0 Format"},
    };
    QSet<UINT> ids;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Windows hands out registered format ids from 0xC000 to 0xFFFF, so a variable still at
        // zero fails here.
        EXPECT_GE(row.id, 0xC000u);
        EXPECT_LE(row.id, 0xFFFFu);
        EXPECT_EQ(clipboardFormatName(static_cast<quint16>(row.id)), QString::fromLatin1(row.name));
        ids.insert(row.id);
    }
    // The table has 30 rows, so a smaller set would mean that two names share an id.
    EXPECT_EQ(ids.size(), 30);
}

TEST(RegisteredClipboardFormats, RegisteringANameAgainGivesTheSameId)
{
    EXPECT_EQ(RegisterClipboardFormatW(u"HTML Format"), cfHtmlFormat);
    // Windows compares format names without regard to case, so this spelling must not get an id of
    // its own.
    EXPECT_EQ(RegisterClipboardFormatW(u"html format"), cfHtmlFormat);
    EXPECT_EQ(RegisterClipboardFormatW(u"IgnoreThisChange"), cfIgnoreThisChange);
}
