/*
 * Translates clipboard format ids to names and back, and tells which ids are pictures. Both
 * directions try the fixed table of standard formats first and ask the system only when it has no
 * match.
 */
#include "kxclipboardformatnames.h"

#include "kxclipboardformats.h"

#include <windows.h>

#include <QSet>

#include <map>

namespace clpbrd {
namespace {

const std::map<quint16, QString> &standardFormatNames()
{
    static const std::map<quint16, QString> names = {
        {CF_TEXT, QStringLiteral("CF_TEXT")},
        {CF_BITMAP, QStringLiteral("CF_BITMAP")},
        {CF_METAFILEPICT, QStringLiteral("CF_METAFILEPICT")},
        {CF_SYLK, QStringLiteral("CF_SYLK")},
        {CF_DIF, QStringLiteral("CF_DIF")},
        {CF_TIFF, QStringLiteral("CF_TIFF")},
        {CF_OEMTEXT, QStringLiteral("CF_OEMTEXT")},
        {CF_DIB, QStringLiteral("CF_DIB")},
        {CF_PALETTE, QStringLiteral("CF_PALETTE")},
        {CF_PENDATA, QStringLiteral("CF_PENDATA")},
        {CF_RIFF, QStringLiteral("CF_RIFF")},
        {CF_WAVE, QStringLiteral("CF_WAVE")},
        {CF_UNICODETEXT, QStringLiteral("CF_UNICODETEXT")},
        {CF_ENHMETAFILE, QStringLiteral("CF_ENHMETAFILE")},
        {CF_HDROP, QStringLiteral("CF_HDROP")},
        {CF_LOCALE, QStringLiteral("CF_LOCALE")},
        {CF_DIBV5, QStringLiteral("CF_DIBV5")},
        {CF_OWNERDISPLAY, QStringLiteral("CF_OWNERDISPLAY")},
        {CF_DSPTEXT, QStringLiteral("CF_DSPTEXT")},
        {CF_DSPBITMAP, QStringLiteral("CF_DSPBITMAP")},
        {CF_DSPMETAFILEPICT, QStringLiteral("CF_DSPMETAFILEPICT")},
        {CF_DSPENHMETAFILE, QStringLiteral("CF_DSPENHMETAFILE")},
    };
    return names;
}

const QSet<quint16> &pictureFormats()
{
    // Built on the first call and not at load, because the cf constants get their values in
    // another source file's static initialisation, whose order relative to this file is not fixed.
    static const QSet<quint16> formats = {
        CF_BITMAP,
        CF_DIB,
        CF_DIBV5,
        CF_ENHMETAFILE,
        CF_METAFILEPICT,
        static_cast<quint16>(cfPng),
        static_cast<quint16>(cfJpg),
        static_cast<quint16>(cfJfif),
        static_cast<quint16>(cfImageBmp),
    };
    return formats;
}

} // namespace

QString clipboardFormatName(quint16 id)
{
    // The table has to come first: the system call below answers only for registered formats and
    // gives 0 for predefined ones such as CF_DIB.
    const auto &names = standardFormatNames();
    const auto standard = names.find(id);
    if (standard != names.end())
        return standard->second;
    char buffer[260];
    const int length = GetClipboardFormatNameA(id, buffer, sizeof(buffer));
    if (length <= 0)
        return QString();
    return QString::fromLocal8Bit(buffer, length);
}

quint16 clipboardFormatId(const QString &name)
{
    // The map is keyed by id, so a name needs a walk over its values. Without this step "CF_DIB"
    // would be registered as a new format with an id from 0xC000 up, not the standard 8.
    for (const auto &[id, standardName] : standardFormatNames()) {
        if (standardName == name)
            return id;
    }
    // The cast loses nothing, since registered ids end at 0xFFFF.
    return static_cast<quint16>(RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name.utf16())));
}

bool isPictureFormat(quint16 id)
{
    return pictureFormats().contains(id);
}

} // namespace clpbrd
