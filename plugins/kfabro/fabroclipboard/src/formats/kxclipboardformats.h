// Clipboard formats that programs register by name. Their ids are known only
// at run time: each is registered when the module is loaded, before any of
// its code runs, and kept in a constant that the capture, the classification,
// the change filters and the restore compare against.
//
// An id is 0xC000 ... 0xFFFF, or 0 when its registration failed. Ids are the
// same in every process of one session and may differ in the next, so item
// folders record formats by name (see kxclipboardformatnames.h).
//
// Thread-safety: constants, set during static initialisation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace clpbrd {

// Names of the shell and OLE.
extern const UINT cfApplicationXColor;       // "application/x-color"
extern const UINT cfEmbedSource;             // "Embed Source"
extern const UINT cfFileContents;            // "FileContents"
extern const UINT cfFileGroupDescriptor;     // "FileGroupDescriptor"
extern const UINT cfFileGroupDescriptorW;    // "FileGroupDescriptorW"
extern const UINT cfHtmlFormat;              // "HTML Format"
extern const UINT cfLinkSource;              // "Link Source"
extern const UINT cfLinkSourceDescriptor;    // "Link Source Descriptor"
extern const UINT cfPng;                     // "PNG"
extern const UINT cfRichTextFormat;          // "Rich Text Format"
extern const UINT cfUniformResourceLocator;  // "UniformResourceLocator"
extern const UINT cfUniformResourceLocatorW; // "UniformResourceLocatorW"

// Names of the suite ("HTML Format", "PNG", "Embed Source" and "Rich Text
// Format" are in both groups and have one id).
extern const UINT cfImageBmp;                 // "image/bmp"
extern const UINT cfVarnexDataDescriptor;     // "Varnex Data Descriptor"
extern const UINT cfOfficeDrawingShapeFormat; // "Office Drawing Shape Format"
extern const UINT cfVarnexQir;                // "Varnex Qir 6.0 Format"
extern const UINT cfGif;                      // "GIF"
extern const UINT cfIgnoreThisChange;         // "IgnoreThisChange": the module's own paste
extern const UINT cfJfif;                     // "JFIF"
extern const UINT cfJpg;                      // "JPG"
extern const UINT cfVarnexDrawingShapeFormat; // "Varnex Drawing Shape Format"
extern const UINT cfVarnexMail;               // "Varnex MAIL 6.0 Format"
extern const UINT cfEmbeddedObject;           // "Embedded Object"
extern const UINT cfPowerPointSlidesPackage;  // "PowerPoint 14.0 Slides Package"
extern const UINT cfTextHtml;                 // "text/html"
extern const UINT cfTextPlain;                // "text/plain"
extern const UINT cfTxtAsHtml;                // "txt as html"
extern const UINT cfVisioShapes;              // "Visio 11.0 Shapes"
extern const UINT cfVarnexVyp;                // "Varnex Vyp 6.0 Format"
extern const UINT cfVarnexZolq;               // "Varnex Zolq 6.0 Format"

// The four bytes the restore puts under "IgnoreThisChange".
inline constexpr char kIgnoreThisChangeContent[4] = {'n', 'u', 'l', 'l'};

// A type of the suite's shared clipboard interface; nothing in the module
// uses it. Copies member by member.
struct VmoCoopClipboard
{
    std::int32_t value = 0;
    std::uint8_t flag1 = 0;
    std::uint8_t flag2 = 0;
    std::uint8_t flag3 = 0;
    std::string text;
};

} // namespace clpbrd
