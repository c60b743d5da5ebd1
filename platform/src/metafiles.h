// Enhanced metafiles and Windows metafiles as GDI objects holding their bits,
// and the conversions between the two that the clipboard synthesises.
#pragma once

#include "gdiobjects.h"

#include <vector>

namespace kplatform {

class EnhMetaFileObject : public GdiObject
{
public:
    DWORD objectType() const override { return OBJ_ENHMETAFILE; }
    bool deletedByDeleteObject() const override { return false; }
    std::vector<unsigned char> bits;
};

class MetaFileObject : public GdiObject
{
public:
    DWORD objectType() const override { return OBJ_METAFILE; }
    bool deletedByDeleteObject() const override { return false; }
    std::vector<unsigned char> bits;
};

bool isEnhMetaFileBits(const unsigned char *data, size_t size);
bool isMetaFileBits(const unsigned char *data, size_t size);

// The Windows metafile for an enhanced metafile; with a mapping mode of 0 none is
// recorded. Empty when the bits are not an enhanced metafile.
std::vector<unsigned char> winMetaFileFromEnhMetaFile(const std::vector<unsigned char> &emf, int mapMode);
// The enhanced metafile for a Windows metafile and its picture description (may be null).
std::vector<unsigned char> enhMetaFileFromWinMetaFile(const std::vector<unsigned char> &wmf,
                                                      const METAFILEPICT *picture);
// The picture size of an enhanced metafile: its frame in 0.01 mm, for METAFILEPICT.
SIZE enhMetaFileFrameSize(const std::vector<unsigned char> &emf);

} // namespace kplatform
