/*
 * Turns dialog input into settings to store and progress numbers into window text, with no state
 * between calls.
 */
#include "link/link_dialog_rules.h"

#include "common/text_codec.h"

namespace kvl {

TConsoleLinkSetup DefaultConsoleLinkSetup() { return {DefaultConsoleSettingsFiles(), TFtpOptions{}}; }

TConsoleSettings ConnectionSettingsToSave(std::u16string_view host, std::u16string_view user,
                                          std::u16string_view password, std::u16string_view folder) {
  // Blanks can be part of a user name or password, so those two are kept as they are.
  return {TrimU16(host), std::u16string(user), std::u16string(password), TrimU16(folder)};
}

int64_t WholeKilobytes(int64_t bytes) {
  if (bytes <= 0) return 0;
  // Adding the remainder separately avoids the overflow that bytes + 1023 could cause near the top
  // of the range.
  return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0);
}

TSendProgressView SendProgressView(int64_t sent, int64_t total) {
  TSendProgressView view;
  // The view's initial values already give the marquee, so the two early returns set the text
  // alone.
  if (sent < 0) {
    view.text = "Connecting...";
    return view;
  }
  const std::string sentKb = std::to_string(WholeKilobytes(sent));
  if (total <= 0) {
    view.text = "Sending... " + sentKb + " KB";
    return view;
  }
  view.marquee = false;
  // If more was sent than total, the bar stops at 1000 while the text still shows the real count.
  const int64_t clamped = sent > total ? total : sent;
  // 128-bit product: a huge file must not overflow on the way to 0..1000.
  view.position = static_cast<int>(static_cast<__int128>(clamped) * 1000 / total);
  view.text = "Sending... " + sentKb + " of " + std::to_string(WholeKilobytes(total)) + " KB";
  return view;
}

std::string SendWindowCaption(std::u16string_view host) { return "Sending to " + Utf16ToUtf8(host); }

}  // namespace kvl
