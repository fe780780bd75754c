#pragma once
// Whole-file reading with a size limit, and whole-file writing that never
// leaves a partial file: the bytes go to a temporary file in the same folder
// which is then renamed over the target.
//
// Writing follows symbolic links (the link's target is written and the link
// stays), refuses a target the user may not write (or one without any write
// bit), and names its temporary files ".<name>.<pid>.<8 hex>.kvl-tmp" so that
// one a crash left behind is removed by the next write of the same target.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace kvl {

enum class ReadStatus { Ok, NotFound, TooLarge, Error };

// Reads the whole file into out when it holds at most limit bytes. On failure
// out is empty and error holds the system's reason ("No such file or directory").
// Only regular files are read: a named pipe or device is refused at once
// ("Not a regular file") without waiting for a writer.
ReadStatus ReadWholeFile(const std::filesystem::path& path, uint64_t limit, ByteBuffer& out,
                         std::string& error);

// The reason ReadWholeFile would give for a file it cannot open, found by
// opening it and reading nothing ("No such file or directory", "Is a
// directory", "Not a regular file"); empty when it opens as a regular file.
std::string FileOpenFailure(const std::filesystem::path& path);

// Writes bytes to path through a temporary file and rename(). On failure any
// existing file at path is left as it was, the temporary file is removed, and
// error holds the reason.
bool WriteFileAtomic(const std::filesystem::path& path, ByteView bytes, std::string& error);

// Whether WriteFileAtomic could write path now, checked without writing: its
// folder is there and may be written, and no folder or read-only file stands
// in its place. False with the reason the write would give.
bool CheckWriteTarget(const std::filesystem::path& path, std::string& error);

// Copies the file at from to to through a temporary file and rename(), so
// the target is either the old file or the whole new one.
bool CopyFileAtomic(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// The file a write of path changes: symbolic links followed to their
// target, also one that does not exist yet. False with the reason when a
// link cannot be read or they loop.
bool ResolveWriteTarget(const std::filesystem::path& path, std::filesystem::path& target, std::string& error);

// True when both are regular files holding the same bytes.
bool FilesHoldSameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// Test hook: when set, called before the rename; returning false makes the
// rename fail as if the system had refused it.
using RenameHook = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;
void SetRenameHookForTests(RenameHook hook);

// The one wording of a failed file operation for the user: what, the path,
// ": " and the reason ("Could not write /a/b.kpk: Read-only file system").
// An empty what gives "<path>: <reason>" for callers that put their own words
// before it; an empty path is left out ("Cannot open file: <reason>"), and
// with neither the reason stands alone.
std::string FileErrorText(std::string_view what, const std::filesystem::path& path, std::string_view reason);

// True when both paths name the same file: the same device and inode when
// both exist, else the same canonical path.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Makes the folder and those above it; false, with the system's reason, when
// it cannot be made or something else than a folder stands there.
bool MakeFolders(const std::filesystem::path& folder, std::string& reason);

// Extension of a path, lower-case ASCII, with its dot (".tap"); empty when none.
std::string LowerExtension(const std::filesystem::path& path);

}  // namespace kvl
