#pragma once
// Base64 (RFC 4648 alphabet, with padding, no line breaks) and the lenient
// decoder our file readers use.
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kvl {

std::string EncodeBase64(ByteView bytes);

// Drops tab, LF, CR and space, skips every character outside the alphabet
// (padding included), and decodes the rest: four characters give three
// bytes, a final two or three give one or two, a final single one nothing.
ByteBuffer DecodeBase64IgnoringWhitespace(std::string_view text);

}  // namespace kvl
