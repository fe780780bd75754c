#pragma once
// The document icons of the three file types the program registers: a page
// with a folded corner, a coloured band and the type's short name.
#include <cstddef>

#include "common/bytes.h"

namespace kvl {

// PNG bytes of the icon of file type typeIndex (0 packages, 1 game projects,
// 2 dashboard projects) at size x size pixels.
ByteBuffer MakeDocumentIconPng(size_t typeIndex, int size);

}  // namespace kvl
