// Data-transfer helpers shared by the OLE sources of the platform layer.
#pragma once

#include <kplatform/winole.h>

#include <vector>

namespace kplatform {

// A FORMATETC with its own copy of the target device (task allocator), or a null
// device when the copy fails.
FORMATETC copyFormatEtc(const FORMATETC &source);

// An enumerator over copies of `formats`, with one reference.
IEnumFORMATETC *createFormatEnumerator(const std::vector<FORMATETC> &formats);

// A copy of a METAFILEPICT block with a copy of its metafile, or null.
HGLOBAL copyMetaFilePicture(HGLOBAL source);

// Streams: copies up to `cb` bytes from the current positions on.
HRESULT copyStreamBytes(IStream *source, IStream *target, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                        ULARGE_INTEGER *pcbWritten);

} // namespace kplatform
