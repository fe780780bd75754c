/*
 * Seals the console password with a random key kept in a file of its own, and opens it again. A
 * stored value is a marker followed by base64 of nonce, authentication tag and encrypted text.
 * ProtectPassword creates the key when none is usable; UnprotectPassword only reads it and answers
 * any failure with an empty password. Both therefore need the same key folder, and losing the key
 * file makes stored passwords unreadable. Key buffers are wiped after use.
 */
#include "link/password_protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/text_codec.h"

namespace kvl {

namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
// Nonce and authentication tag around the sealed text.
constexpr std::size_t kBoxOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

bool SodiumReady() {
  // The static runs sodium_init once, even with several threads. It returns 1 when the library was
  // already started, so anything from 0 up counts as success.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads the key; false when it is missing or not exactly one key long.
bool ReadKey(const std::filesystem::path& file, unsigned char key[kKeyBytes]) {
  ByteBuffer bytes;
  std::string error;
  // A file of the wrong length counts as no key, which lets CreateKey replace it. The caller's
  // buffer is written on success only.
  if (ReadWholeFile(file, 64, bytes, error) != ReadStatus::Ok || bytes.size() != kKeyBytes) {
    sodium_memzero(bytes.data(), bytes.size());
    return false;
  }
  std::memcpy(key, bytes.data(), kKeyBytes);
  sodium_memzero(bytes.data(), bytes.size());
  return true;
}

// Writes a fresh key to a 0600 temporary file and puts it in place: with
// link() when there is no key yet (another process that got there first
// wins and its key is used), with rename() over a damaged one.
bool CreateKey(const std::filesystem::path& folder, unsigned char key[kKeyBytes], std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  // The parent folders get default permissions; this last one is made for the owner alone. An
  // existing folder is accepted with the permissions it has.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = FileErrorText("Could not create", folder, std::strerror(errno));
    return false;
  }
  const std::filesystem::path file = KeyFilePath(folder);
  // The process id keeps two running programs off each other's temporary file. It sits in the
  // key's folder because link and rename do not work across file systems.
  const std::filesystem::path tmp = folder / (".console-link.key." + std::to_string(::getpid()) + ".tmp");
  ::unlink(tmp.c_str());
  // O_EXCL makes the call fail if the name exists again by now, so no other file or link is
  // written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = FileErrorText("Could not write", file, std::strerror(errno));
    return false;
  }
  randombytes_buf(key, kKeyBytes);
  // The mode given to open is reduced by the umask; this sets it exactly. From here on err keeps
  // the first failure, and later steps do not overwrite it.
  int err = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  std::size_t done = 0;
  // write may take only part of the key, so the rest is sent in further rounds. A result of 0
  // becomes an error because the loop might otherwise never end.
  while (err == 0 && done < kKeyBytes) {
    ssize_t n = ::write(fd, key + done, kKeyBytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) err = EIO;
    else done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the file gets its final name, or a crash could leave a key
  // file without its content.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    error = FileErrorText("Could not write", file, std::strerror(err));
    ::unlink(tmp.c_str());
    return false;
  }
  // Unlike rename, link fails when the target exists, so a key made by another process is not
  // overwritten. Afterwards both names mean the same file, and removing the temporary one leaves
  // the key.
  if (::link(tmp.c_str(), file.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return true;
  }
  // ReadKey replaces the random key in the buffer with the one on disk, so both processes seal
  // with the same key.
  if (errno == EEXIST && ReadKey(file, key)) {
    ::unlink(tmp.c_str());
    return true;
  }
  // The key there is damaged: nothing sealed with it can be opened anyway.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    error = FileErrorText("Could not write", file, std::strerror(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path DefaultKeyFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as it would depend on the current folder. With neither
  // variable usable the path is empty, which ProtectPassword reports as an error.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "korvel-pc-tool";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::filesystem::path(home) / ".config" / "korvel-pc-tool";
  return {};
}

std::filesystem::path KeyFilePath(const std::filesystem::path& keyFolder) {
  return keyFolder / "console-link.key";
}

bool IsProtectedPassword(std::u16string_view stored) {
  // substr shortens itself to the text's length, so a text shorter than the marker simply compares
  // unequal.
  return stored.substr(0, kProtectedPasswordMarker.size()) == kProtectedPasswordMarker;
}

bool ProtectPassword(std::u16string_view password, const std::filesystem::path& keyFolder,
                     std::u16string& stored, std::string& error) {
  stored.clear();
  error.clear();
  if (!SodiumReady()) {
    error = "The encryption library could not be started.";
    return false;
  }
  if (keyFolder.empty()) {
    error = "No configuration folder for the key (neither XDG_CONFIG_HOME nor HOME is set).";
    return false;
  }
  unsigned char key[kKeyBytes];
  if (!ReadKey(KeyFilePath(keyFolder), key) && !CreateKey(keyFolder, key, error)) {
    sodium_memzero(key, sizeof key);
    return false;
  }
  std::string plain = Utf16ToUtf8(password);
  // Nonce (24 bytes), tag (16), then the encrypted text, as long as the plain one. An 8-byte
  // password gives 48 bytes, or 64 base64 characters.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  // A new nonce for each call, as reusing one under the same key would expose the contents. Saving
  // the same password twice thus gives different texts. The nonce is not secret and is stored in
  // front.
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), box.data(), key);
  sodium_memzero(key, sizeof key);
  sodium_memzero(plain.data(), plain.size());
  std::string text(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a terminating NUL, which must not end up in the stored value.
  text.resize(std::strlen(text.c_str()));
  stored = std::u16string(kProtectedPasswordMarker) + Utf8ToUtf16(text);
  return true;
}

std::u16string UnprotectPassword(std::u16string_view stored, const std::filesystem::path& keyFolder) {
  // A value without the marker is taken as a password in clear and returned unchanged.
  if (!IsProtectedPassword(stored)) return std::u16string(stored);
  if (!SodiumReady() || keyFolder.empty()) return {};
  std::string text = Utf16ToUtf8(stored.substr(kProtectedPasswordMarker.size()));
  // Too short to hold a sealed box (also nothing at all after the marker):
  // the decoder is never handed an empty buffer.
  if (text.size() < sodium_base64_ENCODED_LEN(kBoxOverhead, sodium_base64_VARIANT_ORIGINAL) - 1) return {};
  // Decoded base64 is shorter than its text, so this size is enough; boxLen receives the real
  // length.
  std::vector<unsigned char> box(text.size());
  std::size_t boxLen = 0;
  // With no characters to ignore and no end pointer, a stray character anywhere makes decoding
  // fail.
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxLen < kBoxOverhead)
    return {};
  unsigned char key[kKeyBytes];
  // No key is created here, since a new one could not open an existing box.
  if (!ReadKey(KeyFilePath(keyFolder), key)) return {};
  std::string plain(boxLen - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // Checks the tag before decrypting, so a changed value or a different key gives an error instead
  // of garbage.
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                      box.data() + crypto_secretbox_NONCEBYTES,
                                      boxLen - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof key);
  if (rc != 0 || !IsValidUtf8(plain)) return {};
  std::u16string password = Utf8ToUtf16(plain);
  sodium_memzero(plain.data(), plain.size());
  return password;
}

}  // namespace kvl
