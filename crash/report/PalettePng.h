#pragma once
// The palette PNG writer: signature, IHDR (8-bit, colour type 3), PLTE of all 256 entries, the zlib
// stream (level 9) of the rows with filter byte 0 in IDAT chunks of 262143 bytes (the last one shorter),
// IEND; every chunk with its CRC-32 over type and data.
#include <cstddef>
#include <string>

#include "crash/report/OctreeQuantizer.h"

inline constexpr std::size_t kPngIdatChunkSize = 0x3FFFF;

// The file's bytes; empty when compression fails.
std::string PalettePngBytes(const TPalettePicture &picture);
// False when the file cannot be written.
bool WritePalettePng(const std::string &fileName, const TPalettePicture &picture);
