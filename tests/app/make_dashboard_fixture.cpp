// Writes a dashboard project for the screenshot test with the program's own
// package writer: two packages with plain-coloured title images (red, then
// blue) on one dashboard that shows its first icon.
//   make_dashboard_fixture FOLDER  ->  FOLDER/fixture.kvldash
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/text_codec.h"
#include "dashboard/dash_project.h"
#include "package/kpk_writer.h"

int main(int argc, char** argv) {
  using namespace kvl;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_dashboard_fixture FOLDER\n");
    return 2;
  }
  const std::filesystem::path dir(argv[1]);
  std::filesystem::create_directories(dir);
  TKvDashProject project;
  project.projectName = u"Fixture";
  TKvDashboard dashboard{u"Screenshot dashboard", true, {}};
  const struct {
    const char* file;
    const char16_t* title;
    uint16_t colour;
  } games[] = {{"red.kpk", u"Red Game", 0xF800}, {"blue.kpk", u"Blue Game", 0x001F}};
  for (const auto& g : games) {
    TKvKpkExportRequest r;
    r.title = g.title;
    r.machine = 1;
    r.settingsBlock = ByteBuffer(315, 0);
    r.titleImage = ByteBuffer(59904);
    for (std::size_t i = 0; i < r.titleImage.size(); i += 2) PutU16LE(r.titleImage.data() + i, g.colour);
    std::string message;
    const std::u16string path = PathToU16(dir / g.file);
    if (!ExportKpkPackage(path, r, message)) {
      std::fprintf(stderr, "%s\n", message.c_str());
      return 1;
    }
    dashboard.games.push_back({path, u""});
  }
  project.dashboards.push_back(dashboard);
  std::string error;
  if (!project.SaveToFile(PathToU16(dir / "fixture.kvldash"), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
