/*
 * Turns pixel buffers into complete PNG or JPEG data in memory and only then hands it to
 * WriteFileAtomic, so a failed encoding never reaches the disk. The Save functions report through
 * message in both outcomes. SaveForegroundPng and SaveWholeScreenJpeg check the buffer's size,
 * which the pointer-based functions they call cannot do. libjpeg reports fatal errors by a
 * callback that must not return, so CompressRows catches them with setjmp and EncodeJpeg keeps
 * everything that needs a destructor.
 */
#include "tools/screenshot_files.h"

#include <jpeglib.h>
#include <lodepng.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_io.h"
#include "console/console_geometry.h"

namespace kvl {

namespace {

std::string PathText(const std::filesystem::path& path) { return path.string(); }

// Releases the encoder state, including the palettes added to it, on every return path of
// EncodePalettedPng.
struct PngStateGuard {
  LodePNGState state;
  PngStateGuard() { lodepng_state_init(&state); }
  ~PngStateGuard() { lodepng_state_cleanup(&state); }
};

}  // namespace

bool EncodePalettedPng(const uint8_t* indices, const uint32_t* palette, ByteBuffer& png) {
  png.clear();
  if (indices == nullptr || palette == nullptr) return false;
  PngStateGuard g;
  LodePNGState& st = g.state;
  // The file must keep exactly this colour mode: the console and our readers
  // rely on a full 256-entry palette with entry 0 transparent.
  st.encoder.auto_convert = 0;
  // Palette indices are labels and not brightness levels, so differences between neighbours rarely
  // compress better; this makes lodepng leave palette rows unfiltered.
  st.encoder.filter_palette_zero = 1;
  st.info_raw.colortype = LCT_PALETTE;
  st.info_raw.bitdepth = 8;
  st.info_png.color.colortype = LCT_PALETTE;
  st.info_png.color.bitdepth = 8;
  st.info_png.interlace_method = 0;
  // Splits 0x00RRGGBB by shifts: 0x00FF8040 gives 255, 128, 64. The top byte is dropped, and alpha
  // depends on the index alone, so entry 0 is transparent whatever its colour.
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = palette[i];
    const unsigned char r = static_cast<unsigned char>(c >> 16);
    const unsigned char gr = static_cast<unsigned char>(c >> 8);
    const unsigned char b = static_cast<unsigned char>(c);
    const unsigned char a = i == 0 ? 0 : 255;
    unsigned err = lodepng_palette_add(&st.info_png.color, r, gr, b, a);
    if (err != 0) {
      std::printf("\nlodepng_palette_add PNG err=%u", err);
      return false;
    }
    // The raw side needs the same palette, entry for entry: lodepng sees two equal colour modes,
    // converts nothing and stores the indices as given.
    err = lodepng_palette_add(&st.info_raw, r, gr, b, a);
    if (err != 0) {
      std::printf("\nlodepng_palette_add RAW err=%u", err);
      return false;
    }
  }
  unsigned char* out = nullptr;
  size_t outSize = 0;
  // Reads 512 x 384 = 196608 indices; no length is passed, so the caller must supply that many.
  const unsigned err =
      lodepng_encode(&out, &outSize, indices, kScreenshotPngWidth, kScreenshotPngHeight, &st);
  if (err != 0 || out == nullptr || outSize == 0) {
    std::printf("\nlodepng_encode err=%u out=%p outsize=%u", err, static_cast<void*>(out),
                static_cast<unsigned>(outSize));
    std::free(out);
    return false;
  }
  // lodepng allocated out with malloc, so the bytes are copied and the buffer is released with
  // free, not delete.
  png.assign(out, out + outSize);
  std::free(out);
  return true;
}

bool SaveScreenshotPng(const std::filesystem::path& path, const uint8_t* indices,
                       const uint32_t* palette, std::string& message) {
  if (indices == nullptr || palette == nullptr) {
    message = "Nothing to save.";
    return false;
  }
  ByteBuffer png;
  if (!EncodePalettedPng(indices, palette, png)) {
    message = "PNG encoding failed.";
    return false;
  }
  std::string error;
  if (!WriteFileAtomic(path, png, error)) {
    message = FileErrorText("Could not write", path, error);
    return false;
  }
  message = "Screenshot saved: " + PathText(path);
  return true;
}

namespace {

// pub has to stay the first member: libjpeg knows only its address, and JpegErrorExit casts that
// back to the whole struct.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this jumps back into CompressRows. The text is
// formatted first, into a struct owned by EncodeJpeg, and so outlives the jump.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, mgr->text);
  std::longjmp(mgr->jump, 1);
}

// Keeps warnings and trace messages off stderr; fatal errors go through JpegErrorExit instead.
void JpegSilence(j_common_ptr, int) {}

// Plain C data only between setjmp and longjmp; the caller owns the buffers.
bool CompressRows(jpeg_compress_struct& cinfo, JpegErrorManager& jerr, const uint32_t* pixels,
                  int32_t width, int32_t height, uint8_t quality, uint8_t* row,
                  unsigned char** mem, unsigned long* memSize) {
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = JpegErrorExit;
  jerr.pub.emit_message = JpegSilence;
  jerr.text[0] = 0;
  // Set up before jpeg_create_compress, because creating the object can already fail. setjmp
  // returns 0 on the first pass and 1 when JpegErrorExit jumps here.
  if (setjmp(jerr.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, memSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits the quantisation tables to the 8-bit values that baseline JPEG allows, even at low
  // quality.
  jpeg_set_quality(&cinfo, quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline, which moves the loop on. The size_t cast
    // matters for large pictures: 65500 x 65500 is over 4.2 billion pixels, too many for a 32-bit
    // int.
    const uint32_t* src = pixels + static_cast<size_t>(cinfo.next_scanline) * width;
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(src[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(src[x]);
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the remaining data and stores the final buffer and length in mem and memSize, so it
  // must come before the destroy call.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool EncodeJpeg(const uint32_t* pixels, int32_t width, int32_t height, uint8_t quality,
                ByteBuffer& jpeg, std::string& error) {
  jpeg.clear();
  error.clear();
  // 65500 is the largest side libjpeg accepts; checking here also bounds the row buffer below.
  if (pixels == nullptr || width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    error = "Bad picture size";
    return false;
  }
  // One RGB row, 3072 bytes for a width of 1024. It lives here because a longjmp out of
  // CompressRows would skip a vector's destructor there.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  jpeg_compress_struct cinfo{};
  JpegErrorManager jerr{};
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  const bool ok = CompressRows(cinfo, jerr, pixels, width, height, quality, row.data(), &mem, &memSize);
  if (ok && mem != nullptr && memSize > 0) jpeg.assign(mem, mem + memSize);
  std::free(mem);
  if (!ok) error = jerr.text[0] ? jerr.text : "JPEG encoding failed";
  return ok && !jpeg.empty();
}

bool SaveScreenshotJpeg(const std::filesystem::path& path, const uint32_t* pixels, int32_t width,
                        int32_t height, uint8_t quality, std::string& message) {
  if (pixels == nullptr || width <= 0 || height <= 0) {
    message = "Nothing to save.";
    return false;
  }
  ByteBuffer jpeg;
  std::string error;
  // The write is skipped when encoding fails. Both steps fill the same error, so the message
  // carries the reason of whichever one failed.
  if (!EncodeJpeg(pixels, width, height, quality, jpeg, error) ||
      !WriteFileAtomic(path, jpeg, error)) {
    message = FileErrorText("Could not write", path, error);
    return false;
  }
  message = "Screenshot saved: " + PathText(path);
  return true;
}

bool SaveForegroundPng(const std::filesystem::path& path, const std::vector<uint8_t>& picture,
                       const uint32_t* palette, std::string& message) {
  constexpr int kPictureWidth = kScreenshotPngWidth / 2;
  constexpr int kPictureHeight = kScreenshotPngHeight / 2;
  // Anything but 256 x 192 = 49152 indices, an empty picture included, is passed on as null to get
  // the "Nothing to save." message.
  if (picture.size() != static_cast<size_t>(kPictureWidth * kPictureHeight))
    return SaveScreenshotPng(path, nullptr, palette, message);
  std::vector<uint8_t> image(kScreenshotPngWidth * kScreenshotPngHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint8_t v = picture[static_cast<size_t>(y * kPictureWidth + x)];
      // Each source pixel becomes a 2 x 2 block. Pixel x 3, y 2 is index 515 in the picture; d is
      // then at 4 * 512 + 6 = 2054, and the value goes to 2054, 2055, 2566 and 2567.
      uint8_t* d = image.data() + (2 * y) * kScreenshotPngWidth + 2 * x;
      d[0] = d[1] = d[kScreenshotPngWidth] = d[kScreenshotPngWidth + 1] = v;
    }
  return SaveScreenshotPng(path, image.data(), palette, message);
}

bool SaveWholeScreenJpeg(const std::filesystem::path& path, const std::vector<uint32_t>& screen,
                         std::string& message) {
  // SaveScreenshotJpeg gets a bare pointer, so the pixel count has to be checked while the vector
  // is still at hand; an empty screen ends here too.
  if (screen.size() != static_cast<size_t>(kScreenPixels)) {
    message = "Nothing on screen to capture yet.";
    return false;
  }
  return SaveScreenshotJpeg(path, screen.data(), kScreenWidth, kScreenHeight, 90, message);
}

}  // namespace kvl
