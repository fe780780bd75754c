#pragma once
// The JPEG marker walk: pixel size and baseline test of a JPEG file without
// decoding its picture.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"

namespace kvl {

// Walks the marker segments of a JPEG file from its start. True when a frame
// header (SOF) was found; baseline is true only for SOF0. width and height are
// written only when the frame header is long enough to hold them, so callers
// start them at 0. A progressive or otherwise non-baseline file is a success
// with baseline false. On failure message holds the reason alone, for the
// caller to name the file (RoleFileErrorText): the system's reason when the
// file cannot be opened or read, "Not a valid JPEG file.",
// "Unrecognised JPEG structure.", "Could not find a JPEG image header (SOF marker).".
// Reads the first 256 KiB; only when the frame header lies beyond that does it
// walk the rest of the file, reading just the segment headers it needs.
bool ReadJpegHeader(const std::filesystem::path& path, int32_t& width, int32_t& height,
                    bool& baseline, std::string& message);

// The same walk over bytes held in memory (a whole file or a package block).
bool ParseJpegHeader(ByteView bytes, int32_t& width, int32_t& height, bool& baseline,
                     std::string& message);

}  // namespace kvl
