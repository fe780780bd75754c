// The user texts of the console link's failures.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/text_codec.h"
#include "link/console_ftp.h"
#include "link/link_dialog_rules.h"

namespace kvl {

namespace {

// Two of these in a row put a blank line between what happened and the advice about it.
const std::string kCrLf = "\r\n";

// inet_pton returns 1 only when the whole text parses as an address of that family, so a host name
// gives false. The buffer has the size of the larger IPv6 form and serves both tries; the parsed
// bytes are not used.
bool IsNumericAddress(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The console opens each data connection back to this PC, and a firewall
// here keeps it out; follows "this PC's ".
std::string FirewallAdvice(const std::string& host) {
  // Firewall rules take addresses, not names.
  const std::string from = IsNumericAddress(host) ? host : "<console IP>";
  // Starts in mid-sentence because the callers put "this PC's " in front. For a host name both
  // commands show the placeholder, which the user has to fill in.
  return "firewall (ufw, firewalld or nftables rules) is almost certainly blocking it. The console has to open a "
         "connection back to this PC (active FTP) on a port picked for each transfer, so allow incoming TCP "
         "connections from the console, for example: sudo ufw allow from " +
         from + " proto tcp, or: sudo firewall-cmd --zone=trusted --add-source=" + from;
}

}  // namespace

// Each kind returns its own text except Other, which breaks out to the last line. There is no
// default branch, so a compiler can warn when a new kind has no case here.
std::string FriendlyFtpError(const TFtpFailure& failure, std::u16string_view host) {
  const std::string h = Utf16ToUtf8(host);
  switch (failure.kind) {
    case TFtpFailureKind::LoginRefused:
      return "The console refused the username or password.";
    case TFtpFailureKind::ConnectionRefused:
      return "Nothing answered on " + h +
             ". Is the FTP server switched on? The console runs either the Web File Manager or the FTP server, "
             "never both.";
    case TFtpFailureKind::TimedOut:
      // This kind also covers waits before the login, so the firewall advice is worded as a
      // condition.
      return "Timed out talking to " + h + "." + kCrLf + kCrLf +
             "If the login worked and it stalled at the transfer, this PC's " + FirewallAdvice(h);
    case TFtpFailureKind::DataConnectionRefused:
      return "The console could not open a connection back to this PC: " + failure.text + kCrLf + kCrLf +
             "This PC's " + FirewallAdvice(h);
    case TFtpFailureKind::NotResolved:
      return "Could not find " + h +
             " on the network. For a .local name, check that mDNS is switched on in the console's network "
             "settings.";
    case TFtpFailureKind::Rejected:
      return "The console rejected the path or filename: " + failure.text;
    case TFtpFailureKind::ConnectionLost:
      return "The connection to " + h + " was lost while sending. " + std::string(kMayBeIncomplete);
    case TFtpFailureKind::StoppedTaking:
    {
      // Both amounts are rounded up: sent 1025 of 4096 bytes reads "2 of 4 KB". With total 0 the
      // "of" part is left out.
      std::string amount = std::to_string(WholeKilobytes(failure.sent));
      if (failure.total > 0) amount += " of " + std::to_string(WholeKilobytes(failure.total));
      return "Timed out talking to " + h + ". The console stopped taking the file after " + amount +
             " KB were sent.";
    }
    case TFtpFailureKind::Unconfirmed:
      return "Timed out talking to " + h + ". The whole file was sent, but the console did not confirm that it stored "
             "it.";
    case TFtpFailureKind::FileRejected:
      return "The console rejected the file: " + failure.text;
    case TFtpFailureKind::Other:
      break;
  }
  // Other has no wording of its own: an empty text gives an empty message.
  return failure.text;
}

}  // namespace kvl
