#pragma once
// The conversions between the Qt-free code's texts (UTF-8 std::string,
// UTF-16 std::u16string, std::filesystem::path) and QString. Header only, so
// every folder with Qt can use it without linking the widgets.
#include <QString>
#include <filesystem>
#include <string>

#include "common/text_codec.h"

namespace kvl {

inline QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string U16(const QString& text) { return text.toStdU16String(); }

// Paths: file names on Linux are UTF-8 bytes.
inline QString QPath(const std::filesystem::path& path) { return Q(path.string()); }
inline std::filesystem::path PathOf(const QString& text) { return PathFromU16(U16(text)); }

}  // namespace kvl
