/*
 * Registers each named format while the module's static initialisers run, top to bottom, and keeps
 * the ids in constants. Registering a name twice is harmless, as the system matches names without
 * regard to case and returns the existing id. The header's extern declarations give the constants
 * external linkage; a const at namespace level would otherwise be private to this file.
 */
#include "kxclipboardformats.h"

#include <QString>

namespace {

UINT registerShellFormat(const char16_t *name)
{
    return RegisterClipboardFormatW(name);
}

// The suite's names come as Qt text, as its own code registers them.
UINT registerSuiteFormat(const QString &name)
{
    // utf16() gives a pointer to unsigned short, hence the cast. The text is NUL-terminated and
    // belongs to `name`, which outlives the call.
    return RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name.utf16()));
}

} // namespace

namespace clpbrd {

// The shell and OLE names.
const UINT cfApplicationXColor = registerShellFormat(u"application/x-color");
const UINT cfEmbedSource = registerShellFormat(u"Embed Source");
const UINT cfFileContents = registerShellFormat(u"FileContents");
const UINT cfFileGroupDescriptor = registerShellFormat(u"FileGroupDescriptor");
// The names with and without the W are separate formats with separate ids: this one carries UTF-16
// file names, the one above ANSI ones. A test for one does not cover the other.
const UINT cfFileGroupDescriptorW = registerShellFormat(u"FileGroupDescriptorW");
const UINT cfHtmlFormat = registerShellFormat(u"HTML Format");
const UINT cfLinkSource = registerShellFormat(u"Link Source");
const UINT cfLinkSourceDescriptor = registerShellFormat(u"Link Source Descriptor");
const UINT cfPng = registerShellFormat(u"PNG");
const UINT cfRichTextFormat = registerShellFormat(u"Rich Text Format");
const UINT cfUniformResourceLocator = registerShellFormat(u"UniformResourceLocator");
const UINT cfUniformResourceLocatorW = registerShellFormat(u"UniformResourceLocatorW");

// The suite's names. The names of both groups are registered again here; the
// system answers the id it already gave them.
[[maybe_unused]] static const UINT cfSuiteEmbedSource = registerSuiteFormat(QStringLiteral("Embed Source"));
// Static because the header does not declare it; the value equals cfHtmlFormat.
[[maybe_unused]] static const UINT cfSuiteHtmlFormat = registerSuiteFormat(QStringLiteral("HTML Format"));
[[maybe_unused]] static const UINT cfSuitePng = registerSuiteFormat(QStringLiteral("PNG"));
[[maybe_unused]] static const UINT cfSuiteRichTextFormat = registerSuiteFormat(QStringLiteral("Rich Text Format"));
const UINT cfImageBmp = registerSuiteFormat(QStringLiteral("image/bmp"));
const UINT cfVarnexDataDescriptor = registerSuiteFormat(QStringLiteral("Varnex Data Descriptor"));
const UINT cfOfficeDrawingShapeFormat = registerSuiteFormat(QStringLiteral("Office Drawing Shape Format"));
const UINT cfVarnexQir = registerSuiteFormat(QStringLiteral("Varnex Qir 6.0 Format"));
// Unlike PNG, JPG and JFIF, this id is not in the set behind isPictureFormat.
const UINT cfGif = registerSuiteFormat(QStringLiteral("GIF"));
const UINT cfIgnoreThisChange = registerSuiteFormat(QStringLiteral("IgnoreThisChange"));
const UINT cfJfif = registerSuiteFormat(QStringLiteral("JFIF"));
const UINT cfJpg = registerSuiteFormat(QStringLiteral("JPG"));
const UINT cfVarnexDrawingShapeFormat = registerSuiteFormat(QStringLiteral("Varnex Drawing Shape Format"));
const UINT cfVarnexMail = registerSuiteFormat(QStringLiteral("Varnex MAIL 6.0 Format"));
const UINT cfEmbeddedObject = registerSuiteFormat(QStringLiteral("Embedded Object"));
// The version number is part of the name, so the same words with another number would be a
// different format.
const UINT cfPowerPointSlidesPackage = registerSuiteFormat(QStringLiteral("PowerPoint 14.0 Slides Package"));
// Not the same id as "HTML Format", which is a different name.
const UINT cfTextHtml = registerSuiteFormat(QStringLiteral("text/html"));
const UINT cfTextPlain = registerSuiteFormat(QStringLiteral("text/plain"));
const UINT cfTxtAsHtml = registerSuiteFormat(QStringLiteral("txt as html"));
const UINT cfVisioShapes = registerSuiteFormat(QStringLiteral("Visio 11.0 Shapes"));
const UINT cfVarnexVyp = registerSuiteFormat(QStringLiteral("Varnex Vyp 6.0 Format"));
const UINT cfVarnexZolq = registerSuiteFormat(QStringLiteral("Varnex Zolq 6.0 Format"));

} // namespace clpbrd
