/*
 * Builds the pictures and JPEG files that the JPEG tests read, and offers small helpers for files
 * and external programs. PhotoLike and Solid fill packed RGB images, three bytes a pixel;
 * MakeJpegOf wraps such an image in a pixel callback and passes it to MakeJpeg. MakeJpeg encodes
 * once and, when an exact file size is wanted, encodes again with COM segments that fill the gap.
 * That second pass relies on the encoder giving the same bytes for the same spec, so the pixel
 * callback must be repeatable.
 */
#include "jpeg_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace kvl::jpegtest {


RgbImage PhotoLike(int32_t width, int32_t height, uint32_t seed, int noise) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  // Unsigned arithmetic wraps at 32 bits, so a seed gives the same noise on every run.
  uint32_t state = seed * 2654435761u + 12345u;
  uint8_t* p = image.pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      // The top byte of the state is used because the low bits of such a generator repeat quickly.
      // With noise 24 the remainder is 0 to 48, so n runs from -24 to 24; noise 0 gives the bare
      // gradient and avoids a pointless modulo by 1.
      const int n = noise > 0 ? static_cast<int>((state >> 24) % (2 * noise + 1)) - noise : 0;
      const int base[3] = {x * 255 / width, y * 255 / height, ((x + y) * 127 / (width + height)) + 64};
      for (int c = 0; c < 3; ++c) {
        int v = base[c] + n;
        *p++ = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return image;
}

RgbImage Solid(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
  }
  return image;
}

namespace {

// comSegments holds the full size of each COM segment in the file, marker and length included, so
// an entry must be at least 4.
ByteBuffer Encode(const JpegSpec& spec, const std::vector<std::size_t>& comSegments) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer itself and sets the pointer and size for good only in
  // jpeg_finish_compress; the caller has to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(spec.width);
  cinfo.image_height = static_cast<JDIMENSION>(spec.height);
  int components = 3;
  switch (spec.kind) {
    case Kind::Greyscale:
      components = 1;
      cinfo.in_color_space = JCS_GRAYSCALE;
      break;
    case Kind::Cmyk:
      components = 4;
      cinfo.in_color_space = JCS_CMYK;
      break;
    default:
      cinfo.in_color_space = JCS_RGB;
  }
  cinfo.input_components = components;
  // The defaults depend on the input colour space and component count set above, and they
  // overwrite quality, scan script and sampling factors. Those settings therefore have to follow
  // this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.kind == Kind::Progressive) jpeg_simple_progression(&cinfo);
  if (spec.kind == Kind::Arithmetic) cinfo.arith_code = TRUE;
  if (spec.fullChroma) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are accepted only between jpeg_start_compress and the first scanline. A segment
  // can carry at most 65533 bytes, so padding is split: 130000 becomes 60000, 60000 and 10000,
  // plus 4 bytes of overhead per segment.
  std::size_t padding = spec.appPaddingBytes;
  std::vector<JOCTET> filler(65533, 'x');
  while (padding > 0) {
    const std::size_t chunk = padding > 60000 ? 60000 : padding;
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, filler.data(), static_cast<unsigned>(chunk));
    padding -= chunk;
  }
  for (std::size_t total : comSegments) {
    jpeg_write_marker(&cinfo, JPEG_COM, filler.data(), static_cast<unsigned>(total - 4));
  }
  std::vector<uint8_t> row(static_cast<std::size_t>(spec.width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
    for (int32_t x = 0; x < spec.width; ++x) {
      uint8_t px[4] = {0, 0, 0, 0};
      if (spec.pixel) spec.pixel(x, y, px);
      if (components == 1) {
        row[static_cast<std::size_t>(x)] = px[0];
      } else {
        for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x) * components + c] = px[c];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  ByteBuffer out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // jpeg_destroy_compress does not release the memory destination's buffer, so it is freed here,
  // after the copy into out.
  std::free(buffer);
  return out;
}

}  // namespace

ByteBuffer MakeJpeg(const JpegSpec& spec) {
  ByteBuffer plain = Encode(spec, {});
  if (spec.exactFileSize == 0 || spec.exactFileSize == plain.size()) return plain;
  // The smallest COM segment takes 4 bytes, so a gap of 1 to 3 bytes cannot be filled.
  if (spec.exactFileSize < plain.size() + 4) throw std::runtime_error("picture too large to pad");
  // Each COM segment adds its payload plus 4 bytes of marker and length.
  std::size_t missing = spec.exactFileSize - plain.size();
  std::vector<std::size_t> segments;
  // Stopping at 70000 leaves more than 10000 bytes after a step, never a remainder too small for a
  // segment. Up to 65537 fits in one segment (65533 + 4), and anything above is halved: 130000
  // becomes 60000, 35000 and 35000.
  while (missing > 70000) {
    segments.push_back(60000);
    missing -= 60000;
  }
  if (missing <= 65537) {
    segments.push_back(missing);
  } else {
    segments.push_back(missing / 2);
    segments.push_back(missing - missing / 2);
  }
  ByteBuffer padded = Encode(spec, segments);
  if (padded.size() != spec.exactFileSize) throw std::runtime_error("padding missed the size");
  return padded;
}

ByteBuffer MakeJpegOf(const RgbImage& image, Kind kind, int quality) {
  JpegSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  spec.kind = kind;
  spec.quality = quality;
  // The lambda holds the image by reference, which is enough because MakeJpeg finishes with the
  // callback before this function returns.
  spec.pixel = [&image](int32_t x, int32_t y, uint8_t* px) {
    const uint8_t* s = image.Row(y) + static_cast<std::size_t>(x) * 3;
    px[0] = s[0];
    px[1] = s[1];
    px[2] = s[2];
  };
  if (kind == Kind::Greyscale) {
    spec.pixel = [&image](int32_t x, int32_t y, uint8_t* px) {
      const uint8_t* s = image.Row(y) + static_cast<std::size_t>(x) * 3;
      px[0] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
    };
  }
  return MakeJpeg(spec);
}

void WriteBytes(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

ByteBuffer ReadBytes(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty buffer, not an exception.
  std::ifstream in(path, std::ios::binary);
  return ByteBuffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool RunTool(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

}  // namespace kvl::jpegtest
