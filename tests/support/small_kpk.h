#pragma once
// The smallest package that opens: its header block (no game), and an info
// text block when one is given, so that two packages differ in their bytes.
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "package/kpk_format.h"

namespace kvl::test {

inline std::string SmallKpk(std::string_view infoText = {}) {
  ByteBuffer bytes;
  const auto header = TKvKpkHeader{}.ToBytes();
  AppendKpkBlock(bytes, kKpkHeaderBlock, ByteView(header.data(), header.size()));
  if (!infoText.empty())
    AppendKpkBlock(bytes, kKpkInfoTextBlock,
                   ByteView(reinterpret_cast<const uint8_t*>(infoText.data()), infoText.size()));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kvl::test
