#pragma once
// The unsaved-changes check when the main window closes: which projects it
// lists, the question it asks, and the diagnostics block it leaves for each
// modified game project in kvl_dirty_diag.txt beside the program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "project/game_project.h"

namespace kvl {

inline constexpr const char* kDirtyDiagFileName = "kvl_dirty_diag.txt";
// A diagnostics file past this size is left alone rather than read whole.
inline constexpr uint64_t kMaxDirtyDiagFileBytes = 64ull * 1024 * 1024;

// 1-based position of the first differing UTF-16 unit; the shorter length + 1
// when one text is a prefix of the other; 0 when they are equal.
std::size_t FirstDifference(const std::u16string& a, const std::u16string& b);

// The block for one modified project, CR LF line ends.
std::u16string DirtyDiagBlock(const TKvGameProject& project);

struct TKvExitCheckPlan {
  std::vector<int32_t> modified;  // indexes into the open projects, ascending
  bool dashboardCounts = false;
  std::u16string question;        // empty when nothing is unsaved
};

// The dashboard project takes part when it is open and changed or never saved.
struct TKvExitDashboard {
  bool open = false;
  bool changed = false;
  std::u16string projectName;
  std::u16string filePath;
};

TKvExitCheckPlan PlanExitCheck(const std::vector<TKvGameProject>& projects, const TKvExitDashboard& dashboard);

// The bytes of the diagnostics file after the block is appended: a file keeps
// the encoding of its byte-order mark; one without a mark (or a new one) is
// Windows-1252 until a block holds a character outside ASCII, when the whole
// file becomes UTF-8 with a mark. A UTF-16 file that ends inside a unit gets
// a zero byte first, so the block starts on a whole unit.
ByteBuffer AppendDiagText(ByteView existing, const std::u16string& block);

// Appends the block to the file (written whole through a temporary file);
// false when the file cannot be read or written.
bool AppendDirtyDiagBlock(const std::filesystem::path& file, const std::u16string& block);

}  // namespace kvl
