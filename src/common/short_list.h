#pragma once
// The one layout of a list inside a message: each entry on a line of its own
// after four blanks, the first few only, then how many more.
#include <cstddef>
#include <string>
#include <vector>

namespace kvl {

// A message lists at most this many entries; the rest are counted.
inline constexpr std::size_t kShortListShown = 10;

// Appends "\r\n    " and the entry for each of the first kShortListShown
// entries and, when there are more, "\r\n    ... and <n> more".
void AppendShortList(std::u16string& out, const std::vector<std::u16string>& entries);

}  // namespace kvl
