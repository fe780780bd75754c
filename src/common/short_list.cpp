/*
 * Appends a message list cut at kShortListShown: 13 entries give ten lines and "... and 3 more",
 * while exactly ten give no closing line.
 */
#include "common/short_list.h"

#include <string>

namespace kvl {

void AppendShortList(std::u16string& out, const std::vector<std::u16string>& entries) {
  for (std::size_t i = 0; i < entries.size() && i < kShortListShown; ++i) {
    out += u"\r\n    ";
    out += entries[i];
  }
  if (entries.size() <= kShortListShown) return;
  const std::string more = std::to_string(entries.size() - kShortListShown);
  out += u"\r\n    ... and " + std::u16string(more.begin(), more.end()) + u" more";
}

}  // namespace kvl
