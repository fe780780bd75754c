/*
 * Turns project and package data into what the dashboard screen shows, and raw wheel, drop and
 * pointer input into notches, list positions and surface coordinates. Nothing is kept between
 * calls: the wheel remainder and the game list belong to the caller and are changed in place.
 * BuildDashTiles reads each game's package again on every call.
 */
#include "console/console_view_logic.h"

#include <algorithm>

#include "common/text_codec.h"
#include "console/console_geometry.h"
#include "package/kpk_info.h"
#include "widgets/qt_text.h"

namespace kvl {

TKvDashTile BuildDashTile(const std::u16string& packagePath) {
  TKvDashTile tile;
  tile.path = Q(packagePath);
  const std::filesystem::path path = PathFromU16(packagePath);
  TKvKpkInfo info;
  std::string error;
  if (!ReadKpkInfo(path, info, error)) {
    tile.caption = Q(PathToU16(path.filename())) + QStringLiteral("\n(missing)");
    return tile;
  }
  tile.caption = Q(info.title);
  tile.hasInfoImage = info.hasInfoImage;
  tile.hasStory = info.hasInfoText;
  // A title block of the wrong size gives no pixels, and the dashboard view then draws its
  // placeholder.
  tile.titlePixels = TitlePixelsFromRgb565(info.titlePixels);
  return tile;
}

std::vector<TKvDashTile> BuildDashTiles(const TKvDashProject& project, int32_t dashboard) {
  std::vector<TKvDashTile> tiles;
  if (dashboard < 0 || dashboard >= static_cast<int32_t>(project.dashboards.size())) return tiles;
  const TKvDashboard& d = project.dashboards[static_cast<std::size_t>(dashboard)];
  tiles.reserve(d.games.size());
  for (const TKvDashGame& game : d.games) tiles.push_back(BuildDashTile(game.path));
  return tiles;
}

TKvDashHeader DashHeaderOf(const TKvDashProject& project, int32_t shown) {
  TKvDashHeader header;
  header.pageCount = static_cast<int32_t>(project.dashboards.size());
  if (header.pageCount == 0) return header;
  // std::clamp needs a high bound not below the low one, so the empty project has to leave above.
  // With 3 dashboards, shown = 7 becomes index 2 and page 3.
  const int32_t n = std::clamp(shown, 0, header.pageCount - 1);
  const TKvDashboard& d = project.dashboards[static_cast<std::size_t>(n)];
  header.name = Q(d.name);
  header.showFirstIcon = d.showFirstIcon;
  header.page = n + 1;
  return header;
}

bool MoveDashGameForDrop(std::vector<TKvDashGame>& games, int32_t tile, int32_t insert, int32_t* placedAt) {
  if (tile < 0 || tile >= static_cast<int32_t>(games.size())) return false;
  TKvDashGame moved = std::move(games[static_cast<std::size_t>(tile)]);
  games.erase(games.begin() + tile);
  // Taking the game out moves the later ones down by one: in a list of four, tile 1 with insert 3
  // lands at 2, just before the game that stood at 3.
  int32_t to = insert > tile ? insert - 1 : insert;
  to = std::clamp(to, 0, static_cast<int32_t>(games.size()));
  games.insert(games.begin() + to, std::move(moved));
  if (placedAt) *placedAt = to;
  return true;
}

int32_t TakeWheelNotches(int32_t& remainder, int32_t delta) {
  // A turn the other way starts afresh instead of paying off the old part.
  if ((remainder > 0 && delta < 0) || (remainder < 0 && delta > 0)) remainder = 0;
  remainder += delta;
  // Three deltas of -50 reach -150 on the third call, which leaves -30 in the remainder and
  // returns 1.
  const int32_t whole = remainder / kWheelNotch;  // truncates toward zero
  remainder -= whole * kWheelNotch;
  return -whole;
}

bool ViewportToConsoleView(int viewX, int viewY, int viewWidth, int viewHeight, int32_t& vx, int32_t& vy) {
  int sx = 0, sy = 0;
  if (!MapViewToScreen(viewX, viewY, viewWidth, viewHeight, sx, sy)) return false;
  // vx and vy are written only on success, so after false they still hold the caller's values.
  if (sx - kOverlayLeft < 0 || sx - kOverlayLeft >= kOverlayWidth) return false;
  vx = sx - kOverlayLeft;
  vy = sy;
  return true;
}

TKvConsoleButtonStates ConsoleButtonRule(bool projectOpen, bool consoleViewOn, int32_t consoleMode) {
  TKvConsoleButtonStates s;
  s.pauseEnabled = !consoleViewOn || consoleMode == kConsoleGame;
  s.exportSendEnabled = projectOpen && !consoleViewOn;
  return s;
}

}  // namespace kvl
