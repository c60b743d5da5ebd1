// Storage-medium codecs: how a clipboard format's STGMEDIUM becomes the bytes
// of its data file in an item folder, and how those bytes become a new medium
// of the same kind again. One codec per TYMED, registered when the module is
// loaded; no codec exists for TYMED_NULL or any other value.
//
// The bytes of each kind (integers little-endian, written field by field so
// that item folders made here and on the suite's 32-bit builds read alike):
//
//   TYMED_HGLOBAL   the block's bytes (its GlobalSize)
//   TYMED_FILE      the file's content
//   TYMED_ISTREAM   the stream's bytes from position 0 to its end
//   TYMED_ISTORAGE  u32 access mode of the source storage, then the UTF-8 path
//                   of its compound-file copy in the storage folder
//   TYMED_GDI       a PNG of the bitmap, alpha dropped
//   TYMED_MFPICT    i32 mapping mode, i32 x extent, i32 y extent, 4 zero
//                   bytes, then the Windows metafile bits
//   TYMED_ENHMF     the enhanced metafile bits
//
// A serialiser reads the medium and never releases it (its caller does); it
// fails when the medium has no handle or cannot be read, so that a broken
// format is never stored as empty content. A deserialiser fills the medium
// only on success (TYMED, handle, a null pUnkForRelease); the new medium
// belongs to the receiver, who releases it with ReleaseStgMedium. A restored
// file medium names a new file in the temporary clipboard folder, which goes
// with that release; a restored storage is the compound file its record names,
// opened only when that path lies inside the storage folder.
//
// Thread-safety: the registry is filled during static initialisation and only
// read afterwards, from any thread. The codecs keep no state.
#pragma once

#include <objidl.h>
#include <windows.h>

#include <QByteArray>

namespace clpbrd {

// False, with `bytes` left empty, when the medium cannot be read.
using MediumSerialiser = bool (*)(IDataObject *source, const STGMEDIUM &medium, QByteArray &bytes);
// False, with `medium` untouched, when no medium can be made from the bytes.
using MediumDeserialiser = bool (*)(const QByteArray &bytes, STGMEDIUM &medium);

// Stores both functions for the TYMED; a second registration replaces the first.
void registerMediumCodec(int tymed, MediumDeserialiser deserialiser, MediumSerialiser serialiser);

// The codec registered for exactly that TYMED value, or null.
MediumSerialiser mediumSerialiser(int tymed);
MediumDeserialiser mediumDeserialiser(int tymed);

// Removes what serialised bytes name outside themselves: the compound-file
// copy of a storage record (only inside the storage folder). For a capture
// that drops the bytes, and for the removal of an item whose data file holds
// them; nothing to do for the other kinds. True when no such copy is left.
bool removeStoredCopy(int tymed, const QByteArray &bytes);

} // namespace clpbrd
