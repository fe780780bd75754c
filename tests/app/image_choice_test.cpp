// A JPEG chosen for a project's image in the main window: the title and info
// slots of the project tree, and the backgrounds window. A file that does not
// read whole is refused at once, before any question, in one wording that
// names its part ("background B02"); the preparation dialog's failures name
// the file's part as the package does.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <string>
#include <vector>

#include "app/fx_windows_fixture.h"
#include "app/image_slot_editor.h"
#include "common/text_codec.h"
#include "fx/fx_background_form.h"
#include "package/jpeg_test_support.h"
#include "project/project_tree.h"
#include "settings/modal_driver.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

const std::string kCutShort = "Premature end of JPEG file";

class ImageChoiceTest : public test::FxWindowsFixture {
 protected:
  fs::path Jpeg(const std::string& name, int w, int h) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::PhotoLike(w, h), jpegtest::Kind::Baseline, 90));
    return p;
  }
  // Headers whole, the scan cut off halfway: the header alone reads well.
  fs::path CutJpeg(const std::string& name, int w, int h) {
    const fs::path p = Jpeg(name, w, h);
    fs::resize_file(p, fs::file_size(p) / 2);
    return p;
  }
  // A fresh window and no message or question of an earlier case, with the
  // active project of two backgrounds shown by the machine.
  void ActiveProject() {
    TearDown();
    SetUp();
    dialogs.messages.clear();
    dialogs.questions.clear();
    TKvGameProject p;
    p.Clear();
    p.projectName = u"demo";
    p.titleImage = PathToU16(Jpeg("title.jpg", 144, 208));
    p.infoImage = PathToU16(Jpeg("info.jpg", 796, 600));
    for (const char* name : {"b00.jpg", "b01.jpg"}) p.backgrounds.push_back({PathToU16(Jpeg(name, 256, 192)), u"", 120});
    form->AddOpenProject(p);
    ASSERT_TRUE(Probe(form).ProjectActivated());
    Probe(form).DisplaySim().Machine.SetBackgroundsEnabled(1);
  }
  TFxBackgroundForm* Backgrounds() {
    form->ShowFxWindow(TKvFxWindow::Backgrounds);
    return FxBackgroundForm();
  }
  // A row of the backgrounds list, clicked.
  TFxBackgroundForm* BackgroundsWithRow(int row) {
    TFxBackgroundForm* w = Backgrounds();
    QListWidget* list = w->BackgroundList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    return w;
  }
  QTreeWidgetItem* Node(int32_t kind) {
    for (QTreeWidgetItemIterator it(Probe(form).ProjectTree()); *it; ++it)
      if (NodeKind((*it)->data(0, Qt::UserRole).toLongLong()) == kind) return *it;
    ADD_FAILURE() << "no tree node of kind " << kind;
    return nullptr;
  }
  void DoubleClick(QTreeWidgetItem* item) {
    Probe(form).ProjectTree()->setCurrentItem(item);
    form->ProjectTreeDblClick();
  }
  // What the project and the machine hold: what a refused file must not change.
  std::string Held() {
    const TKvGameProject& p = Probe(form).WorkingProject();
    std::string s = Utf16ToUtf8(p.titleImage) + "|" + Utf16ToUtf8(p.infoImage) + "|" +
                    std::to_string(p.infoImageBudgetKb);
    for (const auto& b : p.backgrounds) s += "|" + Utf16ToUtf8(b.path) + ":" + std::to_string(b.budgetKb);
    TKorvelEmulator& m = Probe(form).DisplaySim().Machine;
    return s + "|count " + std::to_string(m.GetBackgroundCount()) + "|shown " + std::to_string(m.CurrentBackground);
  }

  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

// Every way to choose a new file, with a file whose header is whole and whose
// picture is cut short: one message, no question, and nothing changes. Cases
// both of a file the package writer would convert and of one at the
// console's size already.
TEST_F(ImageChoiceTest, AFileCutShortIsRefusedBeforeAnyQuestionInOneWording) {
  const auto loadNewInSlot = [this](int32_t kind) {
    test::ModalDriver driver({[](QDialog* d) { d->done(kSlotLoadNew); }, [](QDialog* d) { d->reject(); }});
    DoubleClick(Node(kind));
  };
  const struct Case {
    const char* name;
    int width, height;
    const char* lead;  // the message before the path
    int row;           // the backgrounds list's row the user highlights first, or -1
    std::function<void()> choose;
  } cases[] = {
      {"title slot, a picture to convert", 640, 480, "Title image rejected: Could not read the title image ", -1,
       [&] { loadNewInSlot(kNodeTitleImage); }},
      {"title slot, a picture at the console's size", 144, 208,
       "Title image rejected: Could not read the title image ", -1, [&] { loadNewInSlot(kNodeTitleImage); }},
      {"info slot, a picture to convert", 640, 480, "Info image rejected: Could not read the info image ", -1,
       [&] { loadNewInSlot(kNodeInfoImage); }},
      {"info slot, a picture at the console's size", 796, 600, "Info image rejected: Could not read the info image ",
       -1, [&] { loadNewInSlot(kNodeInfoImage); }},
      {"backgrounds, Add", 640, 480, "Background image rejected: Could not read the background B02 ", -1,
       [&] { Backgrounds()->AddButton->click(); }},
      {"backgrounds, Add at the console's size", 256, 192,
       "Background image rejected: Could not read the background B02 ", -1,
       [&] { Backgrounds()->AddButton->click(); }},
      {"backgrounds, Change file", 640, 480, "Background image rejected: Could not read the background B01 ", 1,
       [&] { Backgrounds()->ChangeFileButton->click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveProject();
    const fs::path cut = CutJpeg("cut.jpg", c.width, c.height);
    if (c.row >= 0) BackgroundsWithRow(c.row);
    const ByteBuffer bytes = jpegtest::ReadBytes(cut);
    const std::string before = Held();
    dialogs.files = {QPath(cut)};
    dialogs.answers = {mrYes};  // what a question, if one came, would be told
    dialogs.failOnUnscripted = false;
    c.choose();
    EXPECT_TRUE(dialogs.questions.empty()) << dialogs.questions.front().text.toStdString();
    EXPECT_EQ(dialogs.messages, (std::vector<QString>{Q(c.lead + cut.string() + ": " + kCutShort)}));
    EXPECT_EQ(Held(), before);
    EXPECT_EQ(jpegtest::ReadBytes(cut), bytes);
  }
}

// Every way to choose a new file names the image by its kind alike: the
// preparation dialog's caption (and the backgrounds window's file dialog,
// which has one). The question before a conversion names the slot's kind; the
// backgrounds window asks about "This image".
TEST_F(ImageChoiceTest, EveryWayToChooseAFileNamesTheImageByItsKind) {
  QString prepCaption;
  const test::ModalDriver::Step prep = [&](QDialog* d) {
    prepCaption = d->windowTitle();
    d->reject();
  };
  const auto loadNewInSlot = [&](int32_t kind) {
    test::ModalDriver driver({[](QDialog* d) { d->done(kSlotLoadNew); }, prep, [](QDialog* d) { d->reject(); }});
    DoubleClick(Node(kind));
  };
  const struct Case {
    const char* name;
    const char* kind;
    const char* asked;                // what the conversion question calls the image
    int row;                          // the backgrounds list's row the user highlights first, or -1
    const char* fileCaption;          // nullptr: the file dialog has none of its own
    std::function<void()> choose;
  } cases[] = {
      {"title slot", "Title image", "Title image", -1, nullptr, [&] { loadNewInSlot(kNodeTitleImage); }},
      {"info slot", "Info image", "Info image", -1, nullptr, [&] { loadNewInSlot(kNodeInfoImage); }},
      {"backgrounds, Add", "Background image", "This image", -1, "Background image",
       [&] {
         test::ModalDriver driver({prep});
         Backgrounds()->AddButton->click();
       }},
      {"backgrounds, Change file", "Background image", "This image", 1, "Background image",
       [&] {
         test::ModalDriver driver({prep});
         Backgrounds()->ChangeFileButton->click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveProject();
    const fs::path big = Jpeg("big.jpg", 640, 480);
    if (c.row >= 0) BackgroundsWithRow(c.row);
    dialogs.fileRequests.clear();
    dialogs.files = {QPath(big)};
    dialogs.answers = {mrYes};
    prepCaption.clear();
    c.choose();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_TRUE(dialogs.questions[0].text.startsWith(
        Q(std::string(c.asked) + " will be converted when the KPK is written, because ")))
        << dialogs.questions[0].text.toStdString();
    EXPECT_EQ(prepCaption, Q(c.kind));
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].caption, c.fileCaption != nullptr ? Q(c.fileCaption) : QString());
  }
}

// The preparation dialog opened on a file already in the project names the
// file by its part, as the package writer does: a background by its number.
TEST_F(ImageChoiceTest, ThePreparationDialogNamesTheFileByItsPart) {
  const struct Case {
    const char* name;
    const char* role;
    std::function<fs::path(TKvGameProject&)> cut;  // cuts a project file short, returns it
    int row;                                        // as above
    std::function<void()> open;
  } cases[] = {
      {"backgrounds window, Size / quality", "background B01",
       [](TKvGameProject& p) { return PathFromU16(p.backgrounds[1].path); }, 1,
       [&] { Backgrounds()->QualityButton->click(); }},
      {"project tree, a background's node", "background B01",
       [](TKvGameProject& p) { return PathFromU16(p.backgrounds[1].path); }, -1,
       [&] {
         QTreeWidgetItem* list = Node(kNodeBackgrounds);
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(list->childCount(), 2);
         DoubleClick(list->child(1));
       }},
      {"info slot, Size / quality", "info image", [](TKvGameProject& p) { return PathFromU16(p.infoImage); }, -1,
       [&] {
         test::ModalDriver driver({[](QDialog* d) { d->done(kSlotSizeQuality); }, [](QDialog* d) { d->reject(); }});
         DoubleClick(Node(kNodeInfoImage));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveProject();
    const fs::path file = c.cut(Probe(form).WorkingProject());
    fs::resize_file(file, fs::file_size(file) / 2);
    if (c.row >= 0) BackgroundsWithRow(c.row);
    const std::string before = Held();
    c.open();
    EXPECT_EQ(dialogs.messages, (std::vector<QString>{Q("Could not read the " + std::string(c.role) + " " +
                                                        file.string() + ": " + kCutShort)}));
    EXPECT_EQ(Held(), before);
  }
}

}  // namespace
}  // namespace kvl
