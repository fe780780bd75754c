// Preparation of a large photograph for the console: a 4000x3000 JPEG made
// here (smooth gradients plus noise) prepared to a 768x576 background within
// 120 KB. Target: under 150 ms in Release on one core.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "package/jpeg_codec.h"
#include "package/jpeg_header.h"
#include "package/jpeg_prep.h"
#include "package/jpeg_title.h"

namespace {

// Fills the image row by row, three bytes per pixel, from a fixed seed, so each call with the same
// size makes the same picture and timings stay comparable between runs.
kvl::RgbImage Photograph(int32_t width, int32_t height) {
  kvl::RgbImage image;
  image.width = width;
  image.height = height;
  // The cast widens the first factor, so the whole product is computed in size_t: 4000 x 3000 x 3
  // is 36,000,000 bytes.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  uint32_t state = 12345;
  uint8_t* p = image.pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The unsigned multiplication wraps modulo 2^32, which the generator relies on.
      state = state * 1664525u + 1013904223u;
      // The top byte modulo 25 gives 0..24, so the noise is -12..12; one value serves all three
      // channels and changes brightness more than hue.
      const int noise = static_cast<int>((state >> 24) % 25) - 12;
      // Broad gradients with a few soft waves, like sky, walls and skin.
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      const double wave = 40.0 * std::sin(fx * 9.0 + fy * 4.0) + 25.0 * std::cos(fy * 13.0);
      // At the top left corner wave is 25, which gives 85, 92 and 161 after truncation. Elsewhere
      // wave and noise can carry a channel past 255, hence the clamp below.
      const int base[3] = {static_cast<int>(60 + 150 * fx + wave),
                           static_cast<int>(80 + 120 * fy + wave / 2),
                           static_cast<int>(170 - 100 * fx * fy - wave / 3)};
      for (int c = 0; c < 3; ++c) {
        const int v = base[c] + noise;
        *p++ = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return image;
}

// The source file, made once per run in a temporary folder.
class SourceFile {
 public:
  SourceFile() {
    char tmpl[] = "/tmp/kvl_jpeg_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template is a writable array and dir_ is
    // set only after the call.
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ / "photo.jpg";
    kvl::ByteBuffer jpeg;
    std::string error;
    if (!kvl::EncodeBaselineJpeg(Photograph(4000, 3000), 90, jpeg, error)) {
      throw std::runtime_error(error);
    }
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // benchmark opens the file.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    size_ = jpeg.size();
  }
  ~SourceFile() {
    // The error_code overload reports a failed removal without throwing, as a destructor must not
    // throw.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
  std::size_t size_ = 0;
};

// The first caller pays for the encoding and later benchmarks share the file. Callers fetch it
// before their timing loop, so that cost is not measured.
const SourceFile& Source() {
  static const SourceFile source;
  return source;
}

void BM_PrepareBackground4000x3000(benchmark::State& state) {
  const SourceFile& source = Source();
  kvl::ByteBuffer out;
  std::string error;
  for (auto _ : state) {
    if (!kvl::PrepareBackgroundJpeg(source.path(), 120, out, error)) {
      // After SkipWithError the loop has to be left explicitly.
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["source_KB"] = static_cast<double>(source.size()) / 1024.0;
  state.counters["result_KB"] = static_cast<double>(out.size()) / 1024.0;
}
BENCHMARK(BM_PrepareBackground4000x3000)->Unit(benchmark::kMillisecond);

// The two halves of the preparation, to see where the time goes.
void BM_LoadScaled4000x3000To768x576(benchmark::State& state) {
  const SourceFile& source = Source();
  kvl::RgbImage bitmap;
  std::string error;
  for (auto _ : state) {
    if (!kvl::LoadJpegScaled(source.path(), 768, 576, bitmap, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(bitmap.pixels.data());
  }
}
BENCHMARK(BM_LoadScaled4000x3000To768x576)->Unit(benchmark::kMillisecond);

void BM_EncodeToBudget768x576(benchmark::State& state) {
  kvl::RgbImage bitmap;
  std::string error;
  // Decoding happens once, outside the loop, so only the encoder is timed.
  if (!kvl::LoadJpegScaled(Source().path(), 768, 576, bitmap, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  kvl::ByteBuffer out;
  int quality = 0;
  for (auto _ : state) {
    // The budget is in bytes here, while PrepareBackgroundJpeg above is given 120 as kilobytes.
    kvl::EncodeJpegToBudget(bitmap, 120 * 1024, out, quality, error);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["quality"] = quality;
}
BENCHMARK(BM_EncodeToBudget768x576)->Unit(benchmark::kMillisecond);

void BM_ReadJpegHeader(benchmark::State& state) {
  const SourceFile& source = Source();
  int32_t width = 0;
  int32_t height = 0;
  bool baseline = false;
  std::string message;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kvl::ReadJpegHeader(source.path(), width, height, baseline, message));
  }
}
BENCHMARK(BM_ReadJpegHeader)->Unit(benchmark::kMicrosecond);

}  // namespace
