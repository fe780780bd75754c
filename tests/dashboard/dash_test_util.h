/*
 * Converts a filesystem path to the UTF-16 string that the dashboard tests pass.
 */
#pragma once
#include <filesystem>
#include <string>

#include "common/text_codec.h"
#include "support/temp_dir.h"

namespace kvl::test {

inline std::u16string U16(const std::filesystem::path& p) { return kvl::Utf8ToUtf16(p.string()); }

}  // namespace kvl::test
