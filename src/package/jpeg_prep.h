#pragma once
// Preparation of JPEG images for the console: the info image (796x600) and the
// in-game backgrounds (256x192, 512x384 or 768x576) are stored as baseline
// JPEGs within a byte budget. A file that already conforms is passed on byte
// for byte; any other is decoded (DCT-scaled where large), stretched to the
// exact size and encoded at the highest quality that fits the budget.
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "package/image_budgets.h"
#include "package/jpeg_codec.h"

namespace kvl {

constexpr int32_t kInfoImageWidth = 796;
constexpr int32_t kInfoImageHeight = 600;
// Budgets above this are treated as this: a package holds at most 64 MiB.
constexpr int64_t kMaxImageBudgetKb = 65536;

// Budget in bytes for a budget in KB (1 KB = 1024 bytes): 0 or less gives the
// default (BudgetKbOrDefault), values above kMaxImageBudgetKb are capped.
// Computed in 64 bits.
int64_t ImageBudgetBytes(int64_t budgetKb, int32_t defaultKb);

// Console size of a background: 256x192 for exactly that source, 768x576 for a
// source at least 768 wide or 576 high, else 512x384.
void BackgroundTargetSize(int32_t sourceWidth, int32_t sourceHeight, int32_t& targetWidth,
                          int32_t& targetHeight);

// Size of a regular file in bytes; -1 when it does not exist or cannot be opened.
int64_t FileSizeOf(const std::filesystem::path& path);

// True when the file must be converted for the console, with reason set to a
// clause (no capital, no full stop) such as "it is 201 KB, over the 200 KB
// budget". False when it conforms (both texts empty) or when its header cannot
// be read (headerError says why). A budget of 0 or less skips the byte test.
bool CheckJpegForConsole(const std::filesystem::path& path, int32_t wantedWidth,
                         int32_t wantedHeight, int64_t budgetBytes, std::string& reason,
                         std::string& headerError);

// The readers below give their reason alone (the system's, the decoder's or
// the header walk's); the caller knows what the file is to the user and names
// it with RoleFileErrorText (package/file_roles.h).

// Decodes the file (at 1/2, 1/4 or 1/8 scale when that still covers the
// target) and stretches it to exactly the target size, nearest pixel.
// Messages: "Invalid target size.", or why the file cannot be decoded.
bool LoadJpegScaled(const std::filesystem::path& path, int32_t targetWidth, int32_t targetHeight,
                    RgbImage& bitmap, std::string& error, int* scaleUsed = nullptr);

// Baseline encoding at one quality; out (optional) receives the bytes.
// Message: "Cannot encode image: ...".
bool EncodeJpegAtQuality(const RgbImage& bitmap, int quality, ByteBuffer* out, int64_t& size,
                         std::string& error);

// Quality 100 when it fits, else the highest quality in 25..100 found by binary
// search whose output fits; when even 25 does not fit, quality 25 (over budget,
// still a success). Message: "No image to encode." or the encoder's.
bool EncodeJpegToBudget(const RgbImage& bitmap, int64_t budgetBytes, ByteBuffer& out,
                        int& quality, std::string& error);

// LoadJpegScaled then EncodeJpegToBudget.
bool LoadScaleAndEncode(const std::filesystem::path& path, int32_t targetWidth,
                        int32_t targetHeight, int64_t budgetBytes, ByteBuffer& out, int& quality,
                        std::string& error);

// Console-ready bytes: the file itself when it conforms, else the conversion.
bool PrepareJpegForConsole(const std::filesystem::path& path, int32_t wantedWidth,
                           int32_t wantedHeight, int64_t budgetBytes, ByteBuffer& out,
                           std::string& error);

// Console-ready bytes of an in-game background; budget in KB (0 or less = 120).
bool PrepareBackgroundJpeg(const std::filesystem::path& path, int64_t budgetKb, ByteBuffer& out,
                           std::string& error);

}  // namespace kvl
