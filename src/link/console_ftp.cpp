#include "link/console_ftp.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "link/link_dialog_rules.h"

namespace kvl {

namespace {

const std::string kCrLf = "\r\n";
const std::string kUnsafeFolder = "The folder on the console may not contain a line break or NUL character.";
const std::string kUnsafeName = "The file name on the console may not contain a line break or NUL character.";
const std::string kUnsafeLogIn = "The user name and password may not contain a line break or NUL character.";
const std::string kCancelledNothingChanged = "Cancelled. Nothing on the console was changed.";
const std::string kCancelledDuringTransfer = "Cancelled while sending. " + std::string(kMayBeIncomplete);

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HasBreakOrNul(std::u16string_view text) {
  return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
}

// Every one of these texts ends up in an FTP command line; a line break in
// it would let the rest run as a command of its own.
bool CheckSafeForCommands(const TConsoleSettings& settings, std::u16string_view dir, std::string& message) {
  if (HasBreakOrNul(dir)) {
    message = kUnsafeFolder;
    return false;
  }
  if (HasBreakOrNul(settings.User) || HasBreakOrNul(settings.Password)) {
    message = kUnsafeLogIn;
    return false;
  }
  return true;
}

std::string PercentEncode(std::string_view bytes, bool keepSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// URL path of a console folder, ending in "/". An absolute folder needs its
// leading slash as %2F, or the client would take it as relative to the
// folder the log-in starts in. Empty and "/" mean that folder: no CWD.
std::string FolderUrlPath(std::string_view dir) {
  if (dir.empty() || dir == "/") return "/";
  std::string path = "/";
  if (dir.front() == '/') {
    path += "%2F";
    dir.remove_prefix(1);
  }
  path += PercentEncode(dir, true);
  if (path.back() != '/') path += '/';
  return path;
}

long CeilSeconds(long ms) { return ms <= 0 ? 0 : (ms + 999) / 1000; }

// While the console keeps us waiting (a connect, any reply), the caller still
// hears from the transfer this often, so that its window stays live and a
// cancel takes effect at once. Left to itself libcurl reports once a second.
constexpr int kProgressIntervalMs = 50;

// QUIT is a courtesy: a console that does not answer it at once is left.
// libcurl counts this time-out in whole seconds.
constexpr long kQuitTimeoutSeconds = 1;

// A socket as libcurl handed it to us; the inode tells it apart from a later
// socket that got the same number after libcurl closed this one.
struct TSocketId {
  int fd = -1;
  ino_t inode = 0;

  static TSocketId Of(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return {fd, st.st_ino};
  }
  bool StillOpen() const {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode;
  }
  // Connected, and to this port at the other end.
  bool ConnectedToPort(int port) const {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port;
    if (peer.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == port;
    return false;
  }
};

// The length of the reply at the start of what the console sent, when it is
// there in full; 0 while it is not. "ddd text" is one line; "ddd-text" goes
// on up to a line "ddd text".
size_t WholeReplyLength(std::string_view pending) {
  size_t end = pending.find('\n');
  if (pending.size() >= 4 && pending[3] == '-') {
    const std::string last = "\n" + std::string(pending.substr(0, 3)) + " ";
    const size_t lastLine = pending.find(last);
    end = lastLine == std::string_view::npos ? lastLine : pending.find('\n', lastLine + 1);
  }
  return end == std::string_view::npos ? 0 : end + 1;
}

// The console's reply when it cannot open the data connection.
constexpr int kCannotOpenDataConnection = 425;

// A send buffer for the file that the kernel may not grow to megabytes: what
// it holds counts as sent, and the console has the read time-out from the
// last byte on to take it and confirm it. Plenty for a console on the LAN.
constexpr int kDataSendBuffer = 128 * 1024;

// The progress adapter: hands the session's phase or the transfer's running
// count to the caller and turns its "stop" into a cancel that is never asked
// again.
struct TProgressSink {
  const TUploadProgressCallback* onProgress = nullptr;
  int64_t total = 0;
  bool cancelled = false;
  std::exception_ptr failure;  // a callback's exception, carried across the C library

  // False once the caller asked to stop.
  bool DoWork(int64_t sent) {
    if (cancelled) return false;
    if (!onProgress || !*onProgress) return true;
    bool goOn = false;
    try {
      goOn = (*onProgress)(sent, total);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!goOn) cancelled = true;
    return goOn;
  }
};

// One FTP session: one easy handle, used for one or two transfers on the
// same connection, closed (QUIT) and followed by the pause when it ends. The
// sink hears from every phase of it, the log-in as much as the upload.
class FtpSession {
 public:
  FtpSession(const TFtpOptions& options, TProgressSink& sink) : options_(options), sink_(&sink) {
    GlobalInit();
    curl_ = curl_easy_init();
    url_ = curl_url();
    multi_ = curl_multi_init();
  }

  ~FtpSession() { SafeDisconnect(); }

  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // ConfigureFtpClient with the user's message on failure.
  bool Start(const TConsoleSettings& settings, std::string& message) {
    TFtpFailure failure;
    if (ConfigureFtpClient(settings, failure)) return true;
    SafeDisconnect();
    message = FriendlyFtpError(failure, settings.Host);
    return false;
  }

  // False when the address cannot even be put into a URL; failure is set.
  bool ConfigureFtpClient(const TConsoleSettings& settings, TFtpFailure& failure) {
    if (!curl_ || !url_ || !multi_) {
      failure = {TFtpFailureKind::Other, "The FTP client could not be started."};
      return false;
    }
    std::string host = Utf16ToUtf8(TrimU16(settings.Host));
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string port = std::to_string(options_.port);
    if (curl_url_set(url_, CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url_, CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url_, CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK) {
      failure = {TFtpFailureKind::NotResolved, "Bad host name"};
      return false;
    }
    std::string user = Utf16ToUtf8(settings.User);
    std::string password = Utf16ToUtf8(settings.Password);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");  // the console is on the local network
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl_, CURLOPT_PASSWORD, password.c_str());
    std::fill(password.begin(), password.end(), '\0');
    curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-");  // active mode, from the control connection's address
    curl_easy_setopt(curl_, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, CeilSeconds(options_.readTimeoutMs));
    curl_easy_setopt(curl_, CURLOPT_ACCEPTTIMEOUT_MS, options_.readTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, CeilSeconds(options_.readTimeoutMs));
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &FtpSession::OnReply);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    // The debug hook only notes which commands went out; it keeps nothing
    // (the PASS line passes through it too).
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &FtpSession::OnDebug);
    curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpSession::OnProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, &FtpSession::OnSocket);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTDATA, this);
    configured_ = true;
    return true;
  }

  // Logs in and changes into the folder.
  CURLcode PerformFolder(std::string_view dir) {
    curl_url_set(url_, CURLUPART_PATH, FolderUrlPath(dir).c_str(), 0);
    curl_easy_setopt(curl_, CURLOPT_CURLU, url_);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Perform();
  }

  // On the connection that PerformFolder left in the folder: asks whether
  // name exists there (RNFR, its failure ignored); ProbeAnswer() tells. It
  // is a transfer of its own because libcurl sends quotes before its folder
  // change, and a post-quote waits for its reply a second between looks.
  CURLcode PerformProbe(std::string_view dir, const std::string& name) {
    curl_slist_free_all(quote_);
    quote_ = curl_slist_append(nullptr, ("*RNFR " + name).c_str());
    curl_easy_setopt(curl_, CURLOPT_QUOTE, quote_);
    const int loginsBefore = logins_;
    const CURLcode rc = PerformFolder(dir);
    curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    // A fresh log-in would have asked in the log-in folder: no answer.
    if (logins_ != loginsBefore) rnfrReplyCode_ = 0;
    return rc;
  }

  // The probe's reply code: 350 the file exists, 550 it does not; 0 when
  // the console did not answer it.
  int ProbeAnswer() const { return rnfrReplyCode_; }

  CURLcode PerformUpload(std::string_view dir, std::string_view name, int fd) {
    std::string path = FolderUrlPath(dir) + PercentEncode(name, false);
    curl_url_set(url_, CURLUPART_PATH, path.c_str(), 0);
    curl_easy_setopt(curl_, CURLOPT_CURLU, url_);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_APPEND, 0L);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &FtpSession::OnRead);
    curl_easy_setopt(curl_, CURLOPT_READDATA, this);
    if (sink_->total > 0) curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(sink_->total));
    fd_ = fd;
    return Perform();
  }

  // QUIT and close, then the pause. Never fails.
  void SafeDisconnect() {
    if (closed_) return;
    closed_ = true;
    if (curl_ && multi_) {
      // The multi handle sends QUIT with the time-outs of the easy handle
      // added last, and waits without a progress call: a short wait.
      curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, kQuitTimeoutSeconds);
      curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 0L);
      if (curl_multi_add_handle(multi_, curl_) == CURLM_OK) curl_multi_remove_handle(multi_, curl_);
    }
    if (curl_) curl_easy_cleanup(curl_);
    curl_ = nullptr;
    // The multi handle keeps the connection between transfers: QUIT goes out here.
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    if (url_) curl_url_cleanup(url_);
    url_ = nullptr;
    curl_slist_free_all(quote_);
    quote_ = nullptr;
    if (configured_ && options_.closePauseMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.closePauseMs));
  }

  // Once STOR has gone out the console may hold part of the file, whatever
  // went wrong: a failure's text says so (once). Not when the console
  // refused STOR itself, as its first answer to it: no file data goes out
  // before a preliminary reply, so none of the file reached it, even when
  // the console had already connected back.
  std::string AfterStorNote(std::string text) const {
    const bool storRefused = storReplyCode_ >= 400;
    if (storSent_ && !storRefused && !text.ends_with(kMayBeIncomplete))
      text += kCrLf + kCrLf + std::string(kMayBeIncomplete);
    return text;
  }

  // The failure as the user reads it.
  std::string FailureMessage(CURLcode rc, std::u16string_view host) const {
    return AfterStorNote(FriendlyFtpError(Classify(rc), host));
  }

  TFtpFailure Classify(CURLcode rc) const {
    // Once the console opened the data connection no firewall is in the way:
    // the text says what it did with the file, as far as this end knows.
    if (dataOpened_) {
      if (finalReplyCode_ >= 400) return {TFtpFailureKind::FileRejected, finalReply_};
      const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT || (finalWaitTimedOut_ && rc == CURLE_ABORTED_BY_CALLBACK);
      if (timedOut && WholeFileSent()) return {TFtpFailureKind::Unconfirmed, "The console did not confirm the upload"};
      if (timedOut)
        return {TFtpFailureKind::StoppedTaking, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), uploaded_, sink_->total};
    }
    // The console says that it could not connect back, at once or after its
    // preliminary reply: most likely this PC's firewall turned it away.
    if (storSent_ && !dataOpened_ && lastReplyCode_ == kCannotOpenDataConnection)
      return {TFtpFailureKind::DataConnectionRefused, lastReply_};
    // libcurl keeps the first note of a transfer in the error buffer, also
    // one about an attempt that did not matter in the end (an address
    // family tried first); the result code says what went wrong.
    std::string clientText = curl_easy_strerror(rc);
    if (storSent_) {
      switch (rc) {
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
          return {TFtpFailureKind::ConnectionLost, clientText};
        case CURLE_UPLOAD_FAILED:
          if (lastReplyCode_ < 400) return {TFtpFailureKind::ConnectionLost, clientText};
          break;
        default:
          break;
      }
    }
    switch (rc) {
      case CURLE_LOGIN_DENIED:
        return {TFtpFailureKind::LoginRefused, lastReply_.empty() ? clientText : lastReply_};
      case CURLE_COULDNT_CONNECT:
        return {TFtpFailureKind::ConnectionRefused, clientText};
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_FTP_ACCEPT_TIMEOUT:
        return {TFtpFailureKind::TimedOut, clientText};
      case CURLE_COULDNT_RESOLVE_HOST:
        return {TFtpFailureKind::NotResolved, clientText};
      case CURLE_REMOTE_ACCESS_DENIED:
      case CURLE_UPLOAD_FAILED:
      case CURLE_REMOTE_FILE_NOT_FOUND:
        // The console's own reply says best what it did not like.
        return {TFtpFailureKind::Rejected, lastReplyCode_ >= 400 ? lastReply_ : clientText};
      default:
        return {TFtpFailureKind::Other, clientText};
    }
  }

  bool StorSent() const { return storSent_; }
  bool WholeFileSent() const { return IsWholeFile(uploaded_); }
  // Why the local file could not be read to the end; empty when it could.
  const std::string& ReadError() const { return readError_; }

 private:
  // curl_easy_perform, with a wait on the sockets that is never longer than
  // the progress interval; each turn reports progress. The multi handle
  // keeps the connection for the session's next transfer.
  CURLcode Perform() {
    lastReply_.clear();
    lastReplyCode_ = 0;
    if (curl_multi_add_handle(multi_, curl_) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_FAILED_INIT;
    int running = 1;
    CURLMcode mc = CURLM_OK;
    while (mc == CURLM_OK) {
      mc = curl_multi_perform(multi_, &running);
      if (mc != CURLM_OK || running == 0) break;
      mc = curl_multi_poll(multi_, nullptr, 0, kProgressIntervalMs, nullptr);
    }
    if (mc == CURLM_OUT_OF_MEMORY) result = CURLE_OUT_OF_MEMORY;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl_) result = msg->data.result;
    curl_off_t uploaded = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &uploaded) == CURLE_OK) uploaded_ = uploaded;
    curl_multi_remove_handle(multi_, curl_);
    return result;
  }

  // FTP replies arrive here line by line; the last complete one is kept.
  static size_t OnReply(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<FtpSession*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() >= 4 && line[3] == ' ' && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]))) {
      self->lastReply_.assign(line);
      self->lastReplyCode_ = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      if (self->awaitingRnfrReply_) self->rnfrReplyCode_ = self->lastReplyCode_;
      if (self->storSent_ && self->storReplyCode_ == 0) self->storReplyCode_ = self->lastReplyCode_;
      // After STOR only a preliminary 1xx comes before the reply that ends it.
      if (self->storSent_ && self->lastReplyCode_ >= 200) self->finalReplySeen_ = true;
      if (self->dataOpened_ && self->lastReplyCode_ >= 200 && self->finalReplyCode_ == 0) {
        self->finalReply_ = self->lastReply_;
        self->finalReplyCode_ = self->lastReplyCode_;
      }
      self->awaitingRnfrReply_ = false;
    }
    return size * count;
  }

  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* self = static_cast<FtpSession*>(user);
    if (type != CURLINFO_HEADER_OUT) return 0;
    std::string_view command(data, size);
    if (command.substr(0, 5) == "USER ") ++self->logins_;
    if (command.substr(0, 5) == "RNFR ") self->awaitingRnfrReply_ = true;
    if (command.substr(0, 5) == "STOR ") self->storSent_ = true;
    return 0;
  }

  // Whether sent bytes are the whole file. With the size known libcurl stops
  // reading at it and never sees the end.
  bool IsWholeFile(int64_t sent) const { return readEof_ || (sink_->total > 0 && sent >= sink_->total); }

  // Until STOR has gone out no file data can have been sent: the caller
  // learns that the connection is still being made.
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sentNow) {
    auto* self = static_cast<FtpSession*>(user);
    const int64_t sent = self->storSent_ ? static_cast<int64_t>(sentNow) : kUploadNotStarted;
    if (self->storSent_ && self->IsWholeFile(sent) && !self->finalReplySeen_) return self->AwaitFinalReply(sent) ? 0 : 1;
    return self->sink_->DoWork(sent) ? 0 : 1;
  }

  // The whole file is handed to the socket; the console confirms it once it
  // has seen the data connection end. libcurl waits for that reply in a
  // blocking loop of its own that looks back here only after each full
  // second of silence, so the wait is done here: the caller hears from it
  // every progress interval and may cancel, and libcurl gets control back
  // once the whole reply is there, or the connection's end. The console has
  // the read time-out from the file's last byte on; nothing it says before
  // its final reply puts that off. False ends the upload.
  bool AwaitFinalReply(int64_t sent) {
    // Right after the last read libcurl still has the data connection open
    // and closes it only when it goes to wait for the reply: its end is
    // signalled here (everything read was written to the socket by now), or
    // the console would wait for it while we wait for the console.
    if (dataSocket_.StillOpen()) ::shutdown(dataSocket_.fd, SHUT_WR);
    using Clock = std::chrono::steady_clock;
    if (finalWaitStart_ == Clock::time_point{}) finalWaitStart_ = Clock::now();
    const Clock::time_point deadline = finalWaitStart_ + std::chrono::milliseconds(options_.readTimeoutMs);
    const int control = ControlSocket();
    bool partReply = false;  // part of a reply is in: the socket stays readable until the rest comes
    for (;;) {
      if (!sink_->DoWork(sent)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        finalWaitTimedOut_ = true;
        return false;
      }
      if (control < 0) return true;  // nothing to watch: libcurl's own wait
      const int step = static_cast<int>(std::min<long long>(left, kProgressIntervalMs));
      pollfd p{control, static_cast<short>(partReply ? POLLRDHUP : (POLLIN | POLLRDHUP)), 0};
      const int ready = ::poll(&p, 1, step);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return true;  // libcurl meets the error itself
      if (ready == 0 && !partReply) continue;
      const bool ended = (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
      switch (TakeInterimReplies(control)) {
        case TPending::FinalReply:
          return true;  // the reply, or the connection's end: libcurl reads it
        case TPending::InterimTaken:
          partReply = false;
          break;
        case TPending::Incomplete:
          if (ended) return true;  // the rest never comes: libcurl meets the end
          partReply = true;
          break;
      }
    }
  }

  enum class TPending { FinalReply, InterimTaken, Incomplete };

  // A preliminary reply (1xx) after the data is no answer to it, but
  // libcurl would take the first reply it reads for the final one and fail
  // the upload that the console is still completing: such replies are read
  // off here. What follows them is left to libcurl once it is there in full:
  // given part of a line, libcurl's reader waits a silent second for the rest.
  static TPending TakeInterimReplies(int control) {
    char pending[4096];
    const ssize_t n = ::recv(control, pending, sizeof pending, MSG_PEEK | MSG_DONTWAIT);
    if (n <= 0) return TPending::FinalReply;
    const std::string_view peeked(pending, static_cast<size_t>(n));
    size_t interim = 0;
    while (interim < peeked.size() && peeked[interim] == '1') {
      const size_t length = WholeReplyLength(peeked.substr(interim));
      if (length == 0) break;
      interim += length;
    }
    if (interim > 0)
      return ::recv(control, pending, interim, MSG_DONTWAIT) == static_cast<ssize_t>(interim) ? TPending::InterimTaken
                                                                                                : TPending::FinalReply;
    // A reply longer than the look is left to libcurl as it is.
    if (WholeReplyLength(peeked) > 0 || peeked.size() == sizeof pending) return TPending::FinalReply;
    return TPending::Incomplete;
  }

  // The control connection: of the connections that libcurl opened, the one
  // that is open and reaches the console's port. The listening socket for
  // the console's data connection is opened the same way in some libcurl
  // versions, but is never connected. -1 when there is none.
  int ControlSocket() const {
    for (const TSocketId& socket : outgoing_)
      if (socket.StillOpen() && socket.ConnectedToPort(options_.port)) return socket.fd;
    return -1;
  }

  // Notes the sockets as libcurl opens them: its own connections (among
  // them the control connection, whose socket libcurl does not tell during
  // its first transfer) and the data connection that the console opened
  // back to us.
  static int OnSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
    auto* self = static_cast<FtpSession*>(user);
    if (purpose == CURLSOCKTYPE_ACCEPT) {
      self->dataSocket_ = TSocketId::Of(fd);
      self->dataOpened_ = true;
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kDataSendBuffer, sizeof kDataSendBuffer);
    }
    if (purpose == CURLSOCKTYPE_IPCXN) {
      std::erase_if(self->outgoing_, [](const TSocketId& socket) { return !socket.StillOpen(); });
      self->outgoing_.push_back(TSocketId::Of(fd));
    }
    return CURL_SOCKOPT_OK;
  }

  static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
    auto* self = static_cast<FtpSession*>(user);
    for (;;) {
      const ssize_t n = ::read(self->fd_, buffer, size * count);
      if (n > 0) {
        self->bytesRead_ += n;
        return static_cast<size_t>(n);
      }
      if (n == 0) {
        // libcurl stops asking at the size it was given: an end before it
        // means the file shrank, and the console would get it short.
        if (self->sink_->total > 0 && self->bytesRead_ < self->sink_->total) {
          self->readError_ = "it became shorter while it was being sent";
          return CURL_READFUNC_ABORT;
        }
        self->readEof_ = true;
        return 0;
      }
      if (errno == EINTR) continue;
      self->readError_ = std::strerror(errno);
      return CURL_READFUNC_ABORT;
    }
  }

  TFtpOptions options_;
  TProgressSink* sink_;
  CURL* curl_ = nullptr;
  CURLU* url_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* quote_ = nullptr;
  std::string lastReply_;
  int lastReplyCode_ = 0;
  bool configured_ = false;
  bool closed_ = false;
  int logins_ = 0;
  bool awaitingRnfrReply_ = false;
  int rnfrReplyCode_ = 0;
  bool storSent_ = false;
  int storReplyCode_ = 0;  // the console's first reply to STOR
  int fd_ = -1;
  int64_t bytesRead_ = 0;
  std::string readError_;
  bool readEof_ = false;
  bool finalReplySeen_ = false;
  std::string finalReply_;  // the console's first reply of 200 or more once the data connection opened
  int finalReplyCode_ = 0;
  bool finalWaitTimedOut_ = false;
  std::chrono::steady_clock::time_point finalWaitStart_{};  // the file's last byte went out
  bool dataOpened_ = false;  // the console opened the data connection
  int64_t uploaded_ = 0;     // of the file, handed to the network by libcurl
  TSocketId dataSocket_;
  std::vector<TSocketId> outgoing_;
};

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

bool CheckConsoleFileName(std::u16string_view name, std::string& message) {
  if (HasBreakOrNul(name)) {
    message = kUnsafeName;
    return false;
  }
  // The name goes into the upload's path: a folder part or a dot name would
  // store the file outside the configured folder (or not as a file at all).
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/\\") != std::u16string_view::npos) {
    message = "The file name on the console may not be empty, contain / or \\, or be \".\" or \"..\": \"" +
              Utf16ToUtf8(name) + "\"";
    return false;
  }
  return true;
}

bool TestConsoleConnection(const TConsoleSettings& settings, std::string& message, const TFtpOptions& options,
                           const TUploadProgressCallback& onProgress) {
  message.clear();
  if (TrimU16(settings.Host).empty()) {
    message = "Enter the console's address first.";
    return false;
  }
  const std::u16string dir = TrimU16(settings.RemoteDir);
  if (!CheckSafeForCommands(settings, dir, message)) return false;
  const std::string dirUtf8 = Utf16ToUtf8(dir);
  TProgressSink sink;
  sink.onProgress = &onProgress;
  FtpSession session(options, sink);
  if (!session.Start(settings, message)) return false;
  CURLcode rc = session.PerformFolder(dirUtf8);
  session.SafeDisconnect();
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (rc == CURLE_ABORTED_BY_CALLBACK && sink.cancelled) {
    message = kCancelledNothingChanged;
    return false;
  }
  if (rc != CURLE_OK) {
    message = FriendlyFtpError(session.Classify(rc), settings.Host);
    return false;
  }
  message = "Connected to " + Utf16ToUtf8(settings.Host) + " as " + Utf16ToUtf8(settings.User) + ".";
  if (!dir.empty()) message += " Folder " + dirUtf8 + " is there.";
  return true;
}

bool UploadFileToConsole(const TConsoleSettings& settings, const std::filesystem::path& localPath,
                         std::u16string_view remoteName, const TUploadProgressCallback& onProgress,
                         const TUploadConfirmCallback& onConfirm, std::string& message,
                         const TFtpOptions& options) {
  message.clear();
  // Only a file counts (a link as the file it leads to): a folder would get
  // as far as STOR and leave an empty file on the console.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(localPath, ec)) {
    message = "The file to send is missing: " + localPath.string();
    return false;
  }
  const std::u16string dir = TrimU16(settings.RemoteDir);
  if (!CheckSafeForCommands(settings, dir, message)) return false;
  if (!CheckConsoleFileName(remoteName, message)) return false;
  // Opened before connecting, so that an unreadable file changes nothing on
  // the console.
  int fd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    message = FileErrorText("Could not read", localPath, std::strerror(errno));
    return false;
  }
  FdCloser closer(fd);
  struct stat st {};
  int64_t total = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<int64_t>(st.st_size) : 0;

  const std::string dirUtf8 = Utf16ToUtf8(dir);
  const std::string nameUtf8 = Utf16ToUtf8(remoteName);
  TProgressSink sink;
  sink.onProgress = &onProgress;
  sink.total = total;
  FtpSession session(options, sink);
  if (!session.Start(settings, message)) return false;

  CURLcode rc = CURLE_OK;
  if (onConfirm) rc = session.PerformFolder(dirUtf8);
  if (onConfirm && rc == CURLE_OK) {
    const CURLcode probe = session.PerformProbe(dirUtf8, nameUtf8);
    // A probe that failed in itself counts as unanswered; a cancel ends the
    // upload.
    if (probe != CURLE_OK && sink.cancelled) {
      rc = probe;
    } else if (probe == CURLE_OK && session.ProbeAnswer() == 350) {
      std::string question = nameUtf8 + " already exists in " + (dir.empty() ? "that folder" : dirUtf8) +
                             " on the console." + kCrLf + kCrLf + "Replace it?";
      if (!onConfirm(question)) {
        session.SafeDisconnect();
        message = kCancelledNothingChanged;
        return false;
      }
    }
  }
  if (rc == CURLE_OK) rc = session.PerformUpload(dirUtf8, nameUtf8, fd);
  session.SafeDisconnect();
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (!session.ReadError().empty()) {
    message = session.AfterStorNote(FileErrorText("Could not read", localPath, session.ReadError()));
    return false;
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK && sink.cancelled) {
    message = session.StorSent() ? kCancelledDuringTransfer : kCancelledNothingChanged;
    return false;
  }
  if (rc != CURLE_OK) {
    message = session.FailureMessage(rc, settings.Host);
    return false;
  }
  message = nameUtf8 + " sent to " + Utf16ToUtf8(settings.Host);
  if (!dir.empty()) message += " in " + dirUtf8;
  message += ".";
  return true;
}

}  // namespace kvl
