#pragma once
// The decisions of the console view that need no window: the tiles of a
// dashboard built from its package files, where a dropped tile goes, tap
// against drag, wheel notches, the viewport-to-screen mapping of the console
// screens and which toolbar buttons the view allows.
#include <cstdint>
#include <string>
#include <vector>

#include "console/dashboard_view.h"
#include "dashboard/dash_project.h"

namespace kvl {

// One tile from a package file; a package that cannot be read gives the file
// name and "(missing)" under it, no image and neither flag.
TKvDashTile BuildDashTile(const std::u16string& packagePath);
// One tile per game of the dashboard, in its order; none for an index
// outside the list.
std::vector<TKvDashTile> BuildDashTiles(const TKvDashProject& project, int32_t dashboard);

// What the dashboard screen's header shows for dashboard `shown` (from 0) of
// the project: its name, whether the first icon stands before the tiles, and
// its page among the dashboards; an index outside the list stands for the
// nearest dashboard. With no dashboard left the page reads 0/0, unnamed.
struct TKvDashHeader {
  QString name;
  bool showFirstIcon = true;
  int32_t page = 0;
  int32_t pageCount = 0;
  bool operator==(const TKvDashHeader&) const = default;
};
TKvDashHeader DashHeaderOf(const TKvDashProject& project, int32_t shown);

// Moves the game at tile to the insertion index of a drop (0..count): after
// taking it out it goes to insert - 1 when insert lies after it, else to
// insert, kept inside the list. False (nothing changed) when tile is not a
// game of the list; true otherwise, even when the order stays the same.
// placedAt, when given, receives the game's new index.
bool MoveDashGameForDrop(std::vector<TKvDashGame>& games, int32_t tile, int32_t insert, int32_t* placedAt = nullptr);

// A press released or moved within 12 pixels of where it went down is a tap.
inline constexpr int32_t kTapDistanceSquared = 144;
inline bool IsTileTap(int32_t dx, int32_t dy) { return dx * dx + dy * dy <= kTapDistanceSquared; }

// Wheel units per notch.
inline constexpr int32_t kWheelNotch = 120;
// Adds a wheel delta to the remainder and takes the whole notches out of it;
// the result is positive for a wheel turned towards the user (scroll down).
// High-resolution wheels send a notch in several small deltas.
int32_t TakeWheelNotches(int32_t& remainder, int32_t delta);

// A viewport point on the console screens' 796x600 surface; false outside
// the picture or beside the screens' columns.
bool ViewportToConsoleView(int viewX, int viewY, int viewWidth, int viewHeight, int32_t& vx, int32_t& vy);

// The toolbar buttons the console view rules over.
struct TKvConsoleButtonStates {
  bool pauseEnabled = true;      // the machine runs only off the view or on the game screen
  bool exportSendEnabled = false;
  bool operator==(const TKvConsoleButtonStates&) const = default;
};
TKvConsoleButtonStates ConsoleButtonRule(bool projectOpen, bool consoleViewOn, int32_t consoleMode);

// Screens of the console view.
enum TKvConsoleMode : int32_t { kConsoleDashboard = 0, kConsoleInfo = 1, kConsoleStory = 2, kConsoleGame = 3 };

}  // namespace kvl
