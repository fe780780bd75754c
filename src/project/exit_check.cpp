/*
 * Works out what is unsaved when the program closes and keeps a trace of it. PlanExitCheck builds
 * the list of changed projects and the question text. DirtyDiagBlock describes one project by
 * comparing its JSON as last saved with its JSON now. AppendDirtyDiagBlock adds such a block to
 * the diagnostics file: it reads the file whole, lets AppendDiagText match the encoding, and
 * writes everything back.
 */
#include "project/exit_check.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "common/text_file.h"

namespace kvl {

namespace {

constexpr std::size_t kExcerptLead = 220;  // units shown before the first difference
constexpr std::size_t kExcerptLength = 440;

std::u16string U(const std::string& ascii) { return Utf8ToUtf16(ascii); }
std::u16string Num(std::size_t n) { return U(std::to_string(n)); }

// start is 1-based like the result of FirstDifference, and must not be 0. The test keeps substr
// from being asked for a position past the end, where it would throw.
std::u16string Excerpt(const std::u16string& text, std::size_t start) {
  return start - 1 < text.size() ? text.substr(start - 1, kExcerptLength) : std::u16string();
}

bool IsAscii(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

void AppendUtf16(ByteBuffer& out, const std::u16string& text, bool little) {
  for (char16_t c : text) {
    const auto lo = static_cast<uint8_t>(c), hi = static_cast<uint8_t>(c >> 8);
    out.push_back(little ? lo : hi);
    out.push_back(little ? hi : lo);
  }
}

void AppendBytes(ByteBuffer& out, const std::string& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

std::size_t FirstDifference(const std::u16string& a, const std::u16string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return i + 1;
  return a.size() == b.size() ? 0 : common + 1;
}

std::u16string DirtyDiagBlock(const TKvGameProject& project) {
  const std::u16string saved = Utf8ToUtf16(project.savedJson);
  const std::u16string now = Utf8ToUtf16(project.ToJson());
  const std::size_t d = FirstDifference(saved, now);
  // With a first difference at 500 both excerpts start at unit 280 and run to unit 719 at most, so
  // the same stretch of both texts can be compared. Up to 221 they start at 1, which also covers
  // equal texts, where d is 0.
  const std::size_t s = d > kExcerptLead ? d - kExcerptLead : 1;
  const std::u16string crlf = u"\r\n";
  std::u16string b;
  b += u"project      : " + project.projectName + crlf;
  b += u"file         : " + project.projectPath + crlf;
  b += u"saved length : " + Num(saved.size()) + crlf;
  b += u"now length   : " + Num(now.size()) + crlf;
  b += u"first diff at: " + Num(d) + crlf;
  b += crlf;
  b += u"--- saved ---" + crlf;
  b += Excerpt(saved, s) + crlf;
  b += crlf;
  b += u"--- now ---" + crlf;
  b += Excerpt(now, s) + crlf;
  b += crlf;
  return b;
}

TKvExitCheckPlan PlanExitCheck(const std::vector<TKvGameProject>& projects, const TKvExitDashboard& dashboard) {
  TKvExitCheckPlan plan;
  std::u16string names;
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const TKvGameProject& p = projects[i];
    if (!p.IsModified()) continue;
    plan.modified.push_back(static_cast<int32_t>(i));
    std::u16string line = p.projectName.empty() ? std::u16string(u"(unnamed project)") : p.projectName;
    if (p.projectPath.empty()) line += u"  (never saved)";
    names += u"\r\n    " + line;
  }
  // An open dashboard project without a file counts even when unchanged. It has no index in
  // projects, so it is flagged here and added to the count separately.
  plan.dashboardCounts = dashboard.open && (dashboard.changed || dashboard.filePath.empty());
  if (plan.dashboardCounts) {
    std::u16string line = dashboard.projectName.empty() ? std::u16string(u"(unnamed dashboard project)")
                                                        : dashboard.projectName + u"  (dashboards)";
    if (dashboard.filePath.empty()) line += u"  (never saved)";
    names += u"\r\n    " + line;
  }
  const std::size_t count = plan.modified.size() + (plan.dashboardCounts ? 1 : 0);
  if (count == 0) return plan;
  plan.question = count == 1 ? u"This project has unsaved changes:" : u"These projects have unsaved changes:";
  plan.question += names + u"\r\n\r\nSave before exiting?";
  return plan;
}

ByteBuffer AppendDiagText(ByteView existing, const std::u16string& block) {
  const std::size_t n = existing.size();
  ByteBuffer out(existing.begin(), existing.end());
  if (n >= 3 && existing[0] == 0xEF && existing[1] == 0xBB && existing[2] == 0xBF) {
    AppendBytes(out, Utf16ToUtf8(block));
  } else if (n >= 2 && ((existing[0] == 0xFF && existing[1] == 0xFE) || (existing[0] == 0xFE && existing[1] == 0xFF))) {
    // A cut or edited file may end inside a unit: complete it, so the block
    // starts on a whole unit and reads back.
    if (n % 2 != 0) out.push_back(0);
    // The first byte of the mark tells the byte order: FF means low byte first.
    AppendUtf16(out, block, existing[0] == 0xFF);
  } else if (IsAscii(block)) {
    out.insert(out.end(), block.begin(), block.end());  // ASCII units are their own bytes
  } else {
    // The Windows-1252 file becomes UTF-8 with a mark before the block goes in.
    out = {0xEF, 0xBB, 0xBF};
    // The old bytes must be decoded first: a byte such as E9, an accented e in Windows-1252, is
    // not valid UTF-8 by itself.
    AppendBytes(out, Utf16ToUtf8(Win1252ToUtf16(existing)));
    AppendBytes(out, Utf16ToUtf8(block));
  }
  return out;
}

bool AppendDirtyDiagBlock(const std::filesystem::path& file, const std::u16string& block) {
  ByteBuffer existing;
  std::string error;
  const ReadStatus status = ReadWholeFile(file, kMaxDirtyDiagFileBytes, existing, error);
  // A missing file is fine, as the write creates it. After any other failure nothing is written,
  // because writing back without the old content would lose it.
  if (status != ReadStatus::Ok && status != ReadStatus::NotFound) return false;
  const ByteBuffer bytes = AppendDiagText(existing, block);
  return WriteFileAtomic(file, bytes, error);
}

}  // namespace kvl
