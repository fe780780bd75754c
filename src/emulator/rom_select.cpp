/*
 * Finds ROM files on disk and decides which images the machine's two ROM pages show. The starting
 * places are expanded into an ordered folder list without duplicates, each file is looked up along
 * that list and read into its own buffer, and the selection then points either into those buffers
 * or at the built-in image. Missing files are not errors: they lead to the built-in image and a
 * status text. The returned pages are bare pointers, so the buffers must outlive the selection.
 */
#include "emulator/rom_select.h"

#include <algorithm>
#include <system_error>

#include "common/file_io.h"
#include "data/builtin_data.h"

namespace kvl {

namespace fs = std::filesystem;

namespace {

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

TKvRomSearchPlaces DefaultRomSearchPlaces() {
  TKvRomSearchPlaces places;
  std::error_code ec;
  // Linux's link to the running program. If it cannot be read, exeFolder stays empty and the
  // search skips the folders based on it.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) places.exeFolder = exe.parent_path();
  places.currentFolder = fs::current_path(ec);
  if (ec) places.currentFolder.clear();
  return places;
}

void AddRomSearchFolder(std::vector<fs::path>& folders, const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::path full = fs::absolute(folder, ec);
  if (ec) return;
  full = full.lexically_normal();
  std::string text = full.string();
  // Gives each entry the same ending, so that the comparison below sees one folder written two
  // ways as equal.
  if (text.empty() || text.back() != '/') text += '/';
  for (const fs::path& have : folders) {
    if (EqualIgnoringAsciiCase(have.string(), text)) return;
  }
  folders.emplace_back(text);
}

std::vector<fs::path> RomSearchFolders(const TKvRomSearchPlaces& places) {
  std::vector<fs::path> folders;
  folders.reserve(9);
  if (!places.exeFolder.empty()) {
    const std::string exe = places.exeFolder.string() + (places.exeFolder.string().back() == '/' ? "" : "/");
    // From /opt/kvl/bin these give /opt/kvl/bin/ROMS/, /opt/kvl/Release/ROMS/,
    // /opt/kvl/Debug/ROMS/, /opt/ROMS/ and /ROMS/. When the program runs from its own folder, the
    // current folder's ROMS repeats the first and is dropped.
    for (const char* rel : {"ROMS", "../Release/ROMS", "../Debug/ROMS", "../../ROMS", "../../../ROMS"}) {
      AddRomSearchFolder(folders, exe + rel);
    }
  }
  if (!places.currentFolder.empty()) {
    const std::string cur = places.currentFolder.string();
    for (const char* rel : {"/ROMS", "/KVL_PC_TOOL/ROMS", "/KVL_PC_TOOL/Win32/Release/ROMS",
                            "/KVL_PC_TOOL/Win32/Debug/ROMS"}) {
      AddRomSearchFolder(folders, cur + rel);
    }
  }
  return folders;
}

fs::path FindRomFile(const std::vector<fs::path>& folders, std::string_view fileName) {
  for (const fs::path& folder : folders) {
    const fs::path file = folder / fs::path(std::string(fileName));
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    const auto size = fs::file_size(file, ec);
    // An unreadable size ends the whole search, while a wrong size only moves on to the next
    // folder.
    if (ec) return {};
    if (size == kRomSize) return file;
  }
  return {};
}

bool LoadRomFromFolders(const std::vector<fs::path>& folders, std::string_view fileName,
                        std::span<uint8_t, kRomSize> dest) {
  const fs::path file = FindRomFile(folders, fileName);
  if (file.empty()) return false;
  // Read into a scratch buffer so that a failed read leaves dest as it was.
  ByteBuffer bytes;
  std::string error;
  // The length is checked again because the file could have changed since its size was looked up.
  if (ReadWholeFile(file, kRomSize, bytes, error) != ReadStatus::Ok || bytes.size() != kRomSize) return false;
  std::copy(bytes.begin(), bytes.end(), dest.begin());
  return true;
}

TKvRomSelection SelectRoms(TKvRomBuffers& buffers, bool customRoms, int32_t model,
                           const TKvRomSearchPlaces& places, bool& trDosRomFound) {
  const uint8_t* builtin = data::BuiltinRom().data();
  TKvRomSelection sel;
  sel.page0 = builtin;
  sel.page1 = builtin;
  sel.customRomActive = false;
  sel.status = kRomStatusBuiltin;
  // With the setting off no file is read, and no disk boots: the setting is
  // what lets TR-DOS in, even when trdos.rom was read before.
  if (!customRoms) {
    trDosRomFound = false;
    return sel;
  }

  const std::vector<fs::path> folders = RomSearchFolders(places);
  // Each file is read whichever model is selected, so a buffer can be refilled even when the pages
  // fall back to the built-in image.
  const bool have48 = LoadRomFromFolders(folders, "48.rom", buffers.rom48);
  const bool have128_0 = LoadRomFromFolders(folders, "128-0.rom", buffers.rom128_0);
  const bool have128_1 = LoadRomFromFolders(folders, "128-1.rom", buffers.rom128_1);
  const bool haveTrDos = LoadRomFromFolders(folders, "trdos.rom", buffers.trdos);

  if (model == 1) {
    // The pair is used whole or not at all: with only 128-0.rom found, both pages stay built-in.
    if (have128_0 && have128_1) {
      sel.page0 = buffers.rom128_0.data();
      sel.page1 = buffers.rom128_1.data();
      sel.customRomActive = true;
      sel.status = kRomStatus128;
    } else {
      sel.status = kRomStatus128Missing;
    }
  } else {
    if (have48) {
      sel.page0 = buffers.rom48.data();
      // The same buffer serves both pages, so the choice of ROM page makes no difference on a 48K.
      sel.page1 = buffers.rom48.data();
      sel.customRomActive = true;
      sel.status = kRomStatus48;
    } else {
      sel.status = kRomStatus48Missing;
    }
  }
  // Whatever the model's files gave: TR-DOS boots beside the built-in ROM too.
  trDosRomFound = haveTrDos;
  return sel;
}

}  // namespace kvl
