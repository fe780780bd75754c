// A dashboard on show reads all of its packages (at most 50) through the info
// reader; the POKE tool parses trainers whenever it is pointed at a game.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "package/kpk_format.h"
#include "package/kpk_info.h"
#include "package/pok_file.h"

namespace {

namespace fs = std::filesystem;

// Owns a temporary folder of fifty generated packages. The destructor deletes it, so the object
// must outlive the loop that reads the files.
struct Dashboard {
  fs::path dir;
  std::vector<fs::path> packages;
  Dashboard() {
    char tmpl[] = "/tmp/kvl_kpk_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    for (int i = 0; i < 50; ++i) {
      kvl::ByteBuffer b;
      kvl::TKvKpkHeader h;
      // Letters cycle with i % 26: package 25 is "Game Z" and 26 is "Game A" again. File names use
      // i itself and stay distinct.
      h.title = kvl::KpkTitleBytes(u"Game " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
      const auto hb = h.ToBytes();
      kvl::AppendKpkBlock(b, kvl::kKpkHeaderBlock, hb);
      kvl::AppendKpkBlock(b, kvl::kKpkTitleImageBlock, kvl::ByteBuffer(kvl::kKpkTitleImageSize, 7));
      kvl::AppendKpkBlock(b, kvl::kKpkConfigBlock, kvl::ByteBuffer(kvl::kKpkConfigSize, 1));
      // This block and the game block are filler of one repeated byte, 150 KB and 48 KB, so a
      // package has a realistic bulk around its small blocks.
      kvl::AppendKpkBlock(b, kvl::kKpkInfoImageBlock, kvl::ByteBuffer(150 * 1024, 2));
      kvl::AppendKpkBlock(b, kvl::kKpkGameBlock, kvl::ByteBuffer(48 * 1024, 3));
      packages.push_back(dir / ("g" + std::to_string(i) + ".kpk"));
      std::ofstream(packages.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
  }
  ~Dashboard() { fs::remove_all(dir); }
};

void BM_ReadKpkInfoDashboard(benchmark::State& state) {
  Dashboard d;
  kvl::TKvKpkInfo info;
  std::string msg;
  for (auto _ : state) {
    for (const fs::path& p : d.packages) benchmark::DoNotOptimize(kvl::ReadKpkInfo(p, info, msg));
  }
  // One iteration reads the whole folder; the 50 must match the constructor's loop count for the
  // rate to mean packages per second.
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_ReadKpkInfoDashboard)->Unit(benchmark::kMillisecond);

void BM_ParsePokeText(benchmark::State& state) {
  std::u16string text;
  // Each trainer gets nine M lines and a closing Z line, so the text holds 200 trainers with 2000
  // pokes.
  for (int t = 0; t < 200; ++t) {
    text += u"NTrainer number " + std::u16string(1, static_cast<char16_t>(u'0' + t % 10)) + u"\r\n";
    for (int p = 0; p < 9; ++p) text += u"M  8 35899 0 53\r\n";
    text += u"Z  8 35900 256 53\r\n";
  }
  text += u"Y\r\n";
  std::vector<kvl::TKvPokeTrainer> trainers;
  std::string msg;
  for (auto _ : state) benchmark::DoNotOptimize(kvl::ParsePokeText(text, trainers, msg));
  // A char16_t takes two bytes, hence the doubling.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_ParsePokeText);

}  // namespace
