#pragma once
// The console screens' own art: complete PNG images (8 bits per channel,
// RGBA) made by the program itself the first time they are asked for and
// then kept in memory for the rest of the run.
#include <cstdint>
#include <span>

namespace kvl {

enum class TKvConsoleArt {
  PreviousTab,      // 25 x 88, dark tab rounded on the right, triangle pointing left
  NextTab,          // 25 x 88, its mirror image
  ExternalStorage,  // 144 x 208, fully opaque
  ButtonFrame,      // 110 x 50, a pill outline, transparent inside and out
};

// The PNG file bytes of one image.
std::span<const uint8_t> ConsoleArtPng(TKvConsoleArt art);

}  // namespace kvl
