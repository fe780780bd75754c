#pragma once
// The toolbar's 23 icons, drawn by the program: 32 x 32, straight alpha,
// in image-index order.
#include <QImage>
#include <vector>

namespace kvl {

inline constexpr int kToolbarIconCount = 23;
inline constexpr int kToolbarIconSize = 32;

std::vector<QImage> MakeToolbarIcons();

}  // namespace kvl
