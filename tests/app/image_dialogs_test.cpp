// The image preparation dialog and the image slot editor, offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "app/image_slot_editor.h"
#include "widgets/kv_dialogs.h"
#include "modal_closer.h"
#include "package/file_roles.h"
#include "package/image_prep_form.h"
#include "package/jpeg_test_support.h"
#include "qt_test_app.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "widgets/qt_text.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// These tests drive the image preparation form and the image slot editor with no person at the
// screen. The fixture writes JPEGs into a temporary folder and scripts the answers to messages and
// questions through dialogs. Some tests build the form directly and read its labels, slider and
// encode count; others go through the Run functions to check what accepting or cancelling returns
// and writes back. SlotRun replaces the slot editor's modal loop, file chooser and preparation
// dialogs with queues. Every answer has to be queued before the call that needs it, because that
// call returns only once its dialogs are done.
class ImageDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
  // A baseline JPEG of the given size; noise makes it compress like a photo.
  fs::path Jpeg(const std::string& name, int w, int h, int noise = 24, int quality = 85) {
    const fs::path p = dir.path() / name;
    jpegtest::WriteBytes(p, jpegtest::MakeJpegOf(jpegtest::PhotoLike(w, h, 5, noise), jpegtest::Kind::Baseline, quality));
    return p;
  }
  test::TempDir dir;
  test::ScriptedDialogs dialogs;
};

TEST_F(ImageDialogsTest, PrepLayoutAndTexts) {
  const fs::path title = Jpeg("title.jpg", 300, 400);
  TImagePrepForm t(nullptr, kTitleImageRole);
  // The title image has no budget: the flag is false and the budget 0, so the slider stays hidden
  // and the result line says there is nothing to tune.
  ASSERT_TRUE(t.Setup(QPath(title), 144, 208, 144, 208, false, 0));
  EXPECT_EQ(t.size(), QSize(444, 330));
  // The form is never shown, so isVisible would be false for every child and prove nothing.
  // isVisibleTo asks whether the bar would appear if the form did.
  EXPECT_FALSE(t.BudgetBar()->isVisibleTo(&t));
  EXPECT_EQ(t.ResultLabel()->text(), QStringLiteral("Stored as raw pixels, so there is no compression to tune."));
  EXPECT_EQ(t.StatusLabel()->text(), QStringLiteral("Will be converted to 144x208 baseline JPEG."));
  EXPECT_EQ(t.FileLabel()->text(), QStringLiteral("title.jpg   -   300x400, baseline"));

  const fs::path info = Jpeg("info.jpg", 796, 600, 12, 85);
  TImagePrepForm f(nullptr, kInfoImageRole);
  ASSERT_TRUE(f.Setup(QPath(info), 796, 600, 796, 600, true, 200));
  EXPECT_EQ(f.size(), QSize(820, 762));
  // This lower bound keeps the file above the 40 KB set further down; the check against 200 keeps
  // it within the opening budget. Both verdicts of the test depend on a size between the two.
  ASSERT_GT(fs::file_size(info), 60u * 1024) << "the fixture must be over the smaller budget";
  EXPECT_EQ(f.StatusLabel()->text(), QStringLiteral("Already in the format the console wants - it goes in unchanged."));
  // Rounds up to whole KB as the label does: 61441 bytes give (61441 + 1023) / 1024 = 61.
  const int64_t kb = (static_cast<int64_t>(fs::file_size(info)) + 1023) / 1024;
  ASSERT_LT(kb, 200);
  EXPECT_EQ(f.ResultLabel()->text(), QStringLiteral("Already within budget - goes in unchanged, %1 KB.").arg(kb));
  // A file that goes in unchanged must not cost an encode just to show its size.
  EXPECT_EQ(f.EncodeCount(), 0);

  // A budget below the file: converted, and the status line says so too.
  f.BudgetBar()->setValue(40);
  EXPECT_EQ(f.BudgetLabel()->text(), QStringLiteral("Budget 40 KB"));
  // The budget label follows the slider at once, but the result line waits for the preview.
  // Calling it directly spares the test the debounce delay.
  f.UpdatePreview();
  EXPECT_TRUE(f.ResultLabel()->text().startsWith(QStringLiteral("Budget 40 KB   -   result "))) << f.ResultLabel()->text().toStdString();
  EXPECT_EQ(f.StatusLabel()->text(), QStringLiteral("Will be converted to 796x600 baseline JPEG."));
  // Back at 200 KB the verdict has to be worked out again; the earlier "converted" must not stick.
  f.BudgetBar()->setValue(200);
  f.UpdatePreview();
  EXPECT_EQ(f.StatusLabel()->text(), QStringLiteral("Already in the format the console wants - it goes in unchanged."));
}

TEST_F(ImageDialogsTest, PrepSaysWhenItWillNotFitAndWhenTheHeaderIsGone) {
  // Heavy noise at quality 100 gives a picture that cannot be squeezed into 40 KB, the lowest
  // budget the dialog accepts.
  const fs::path noisy = Jpeg("noisy.jpg", 796, 600, 120, 100);
  TImagePrepForm f(nullptr, kInfoImageRole);
  ASSERT_TRUE(f.Setup(QPath(noisy), 796, 600, 796, 600, true, 40));
  // Setup has already run the preview, so the label can be read without an UpdatePreview call.
  // Only the ending is compared, since the size reached depends on the encoder.
  EXPECT_TRUE(f.ResultLabel()->text().endsWith(QStringLiteral("   (will not fit - this is the smallest it goes)")))
      << f.ResultLabel()->text().toStdString();

  // The file gone after the dialog opened: its header error, not "unchanged".
  const fs::path small = Jpeg("small.jpg", 796, 600, 2, 75);
  TImagePrepForm g(nullptr, kInfoImageRole);
  ASSERT_TRUE(g.Setup(QPath(small), 796, 600, 796, 600, true, 200));
  // Setup succeeded with the file present. Removing it now shows that the preview goes back to the
  // disk instead of repeating its earlier verdict.
  fs::remove(small);
  g.UpdatePreview();
  EXPECT_EQ(g.ResultLabel()->text(), QStringLiteral("Could not read the info image ") + QPath(small) +
                                         QStringLiteral(": No such file or directory"));
}

TEST_F(ImageDialogsTest, PrepBudgetClampsAndCancelKeepsIt) {
  const fs::path info = Jpeg("info.jpg", 796, 600, 2, 75);
  // Pairs of budget given and budget returned: 600 comes down to 500 and 10 goes up to 40, the two
  // ends of the slider.
  for (const auto& [in, out] : {std::pair{600, 500}, std::pair{10, 40}}) {
    int32_t budget = in;
    // Registered first, because the next call runs the dialog modally and does not return until
    // something closes it.
    testing::OnNextModal([](QDialog* d) { d->accept(); });
    EXPECT_TRUE(RunInfoImagePrep(nullptr, QPath(info), budget));
    EXPECT_EQ(budget, out);
  }
  // The button, Esc and closing the window are separate routes out, and each has to count as a
  // cancel.
  const std::function<void(QDialog*)> closers[] = {
      [](QDialog* d) { dynamic_cast<TImagePrepForm*>(d)->CancelButton()->click(); },
      [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
      [](QDialog* d) { d->close(); },
  };
  for (const auto& closer : closers) {
    int32_t budget = 123;
    testing::OnNextModal([closer](QDialog* d) {
      // The slider is moved away from 123 before leaving, so a dialog that wrote its value back on
      // cancel would return 300 and be caught.
      dynamic_cast<TImagePrepForm*>(d)->BudgetBar()->setValue(300);
      closer(d);
    });
    EXPECT_FALSE(RunInfoImagePrep(nullptr, QPath(info), budget));
    EXPECT_EQ(budget, 123);
  }
}

TEST_F(ImageDialogsTest, PrepSliderMovesWithinTheDebounceGiveOneEncode) {
  const fs::path info = Jpeg("info.jpg", 796, 600, 12, 85);
  TImagePrepForm f(nullptr, kInfoImageRole);
  ASSERT_TRUE(f.Setup(QPath(info), 796, 600, 796, 600, true, 200));
  // The last slider value is 60 KB, so the file must be larger than that; otherwise it would go in
  // unchanged and there would be no encode to count.
  ASSERT_GT(fs::file_size(info), 60u * 1024);
  // All five changes happen before the event loop runs again, so the timer cannot fire between
  // them.
  for (int v : {100, 90, 80, 70, 60}) f.BudgetBar()->setValue(v);
  EXPECT_EQ(f.EncodeCount(), 0);
  EXPECT_TRUE(f.DebounceTimer()->isActive());
  // However late the timer fires on a busy machine, it fires once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.DebounceTimer()->isActive(); }, 20000));
  // Delivers whatever is still queued after the timer stopped, so that a second encode would show
  // in the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.EncodeCount(), 1);
  EXPECT_EQ(f.SelectedBudgetKb(), 60);
}

TEST_F(ImageDialogsTest, PrepOfAnUnreadableFileShowsNoDialog) {
  const fs::path bad = dir.path() / "bad.jpg";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(bad) << "no jpeg here";
  EXPECT_FALSE(RunTitleImagePrep(nullptr, QPath(bad)));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("Could not read the title image ") + QPath(bad) +
                                             QStringLiteral(": Not a JPEG file")))
      << dialogs.messages[0].toStdString();
}

// The slot editor with its loop, chooser and preparation dialogs faked.
struct SlotRun {
  std::deque<int> results;
  std::deque<QString> browsed;   // empty: cancelled
  std::deque<bool> prepAnswers;
  std::vector<int> heights;
  std::vector<QString> labels;
  TKvImageSlotHooks Hooks(int32_t newBudget = -1) {
    TKvImageSlotHooks h;
    // Stands in for one round of the modal loop. Height and label are recorded on entry, so each
    // label shows the outcome of the round before.
    h.exec = [this](QDialog& d) {
      heights.push_back(d.height());
      labels.push_back(d.findChild<QLabel*>(QStringLiteral("SlotLabel"))->text());
      const int r = results.front();
      results.pop_front();
      return r;
    };
    h.browse = [this](const QString&, QString& p) {
      const QString a = browsed.front();
      browsed.pop_front();
      if (a.isEmpty()) return false;
      p = a;
      return true;
    };
    h.titlePrep = [this](const QString&) {
      const bool a = prepAnswers.front();
      prepAnswers.pop_front();
      return a;
    };
    h.infoPrep = [this, newBudget](const QString&, int32_t& b) {
      const bool a = prepAnswers.front();
      prepAnswers.pop_front();
      // The budget is written only on a confirmed preparation, and a negative newBudget leaves it
      // alone.
      if (a && newBudget >= 0) b = newBudget;
      return a;
    };
    return h;
  }
};

TEST_F(ImageDialogsTest, SlotEditorPaths) {
  const fs::path a = Jpeg("a.jpg", 144, 208), b = Jpeg("b.jpg", 144, 208);
  const QString filter = QStringLiteral("JPEG images (*.jpg)");
  {  // the same file again and OK: no change
    SlotRun run;
    run.results = {kSlotLoadNew, QDialog::Accepted};
    run.browsed = {QPath(a)};
    run.prepAnswers = {true};
    QString path = QPath(a);
    // The result says whether the path changed, not whether OK was pressed: loading a.jpg over
    // a.jpg gives false.
    EXPECT_FALSE(EditImageSlot(kTitleImageRole, nullptr, filter, 144, 208, path, nullptr, run.Hooks()));
    EXPECT_EQ(run.heights, (std::vector<int>{415, 415}));
    EXPECT_EQ(run.labels.front(), QStringLiteral("a.jpg"));
  }
  {  // load then Cancel keeps the path
    SlotRun run;
    run.results = {kSlotLoadNew, QDialog::Rejected};
    run.browsed = {QPath(b)};
    run.prepAnswers = {true};
    QString path = QPath(a);
    EXPECT_FALSE(EditImageSlot(kTitleImageRole, nullptr, filter, 144, 208, path, nullptr, run.Hooks()));
    // The second round already showed b.jpg, so the load did take effect inside the editor and it
    // was Cancel that dropped it.
    EXPECT_EQ(run.labels.back(), QStringLiteral("b.jpg"));
    EXPECT_EQ(path, QPath(a));
  }
  {  // a cancelled preparation keeps the old file; a confirmed one takes the new
    SlotRun run;
    run.results = {kSlotLoadNew, kSlotLoadNew, QDialog::Accepted};
    run.browsed = {QPath(b), QPath(b)};
    run.prepAnswers = {false, true};
    QString path;
    EXPECT_TRUE(EditImageSlot(kTitleImageRole, nullptr, filter, 144, 208, path, nullptr, run.Hooks()));
    // Rounds one and two open with no image because the first preparation was declined; only the
    // third opens with b.jpg.
    EXPECT_EQ(run.labels, (std::vector<QString>{QStringLiteral("(no image set)"), QStringLiteral("(no image set)"),
                                                QStringLiteral("b.jpg")}));
    EXPECT_EQ(path, QPath(b));
  }
}

TEST_F(ImageDialogsTest, SlotEditorAsksBeforeAConversionAndRefusesNonJpegs) {
  const fs::path big = Jpeg("big.jpg", 1000, 700);
  const fs::path bad = dir.path() / "bad.jpg";
  std::ofstream(bad) << "nope";
  const QString old = QPath(Jpeg("old.jpg", 796, 600, 2, 75));
  SlotRun run;
  // Round one loads big.jpg and stops at the question, answered No. Round two loads bad.jpg and is
  // rejected with a message. Round three prepares the old file again and sets the budget to 90,
  // and round four is OK. The single preparation answer is therefore used by round three.
  run.results = {kSlotLoadNew, kSlotLoadNew, kSlotSizeQuality, QDialog::Accepted};
  run.browsed = {QPath(big), QPath(bad)};
  run.prepAnswers = {true};  // "Size / quality..." on the old file
  dialogs.answers = {mrNo};
  QString path = old;
  int32_t budget = 200;
  EXPECT_FALSE(EditImageSlot(kInfoImageRole, nullptr, QString(), 796, 600, path, &budget, run.Hooks(90)));
  EXPECT_EQ(run.heights.front(), 446);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_TRUE(dialogs.questions[0].text.startsWith(
      QStringLiteral("Info image will be converted when the KPK is written, because ")));
  EXPECT_TRUE(dialogs.questions[0].text.endsWith(QStringLiteral(".\r\n\r\nThe file on disk is not touched. Continue?")));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Info image rejected: Could not read the info image ") + QPath(bad) +
                                     QStringLiteral(": Not a valid JPEG file."));
  EXPECT_EQ(path, old);
  EXPECT_EQ(budget, 90);  // confirmed inside, kept whatever the result
}

// The question before the info image's preparation dialog and the dialog
// itself judge the file against the same budget: the one the dialog opens
// with (the writer's 200 KB for none stored, the slider's range else).
TEST_F(ImageDialogsTest, SlotEditorQuestionAndPreparationDialogAgree) {
  const QString converted = QStringLiteral("Will be converted to 796x600 baseline JPEG.");
  const QString unchanged = QStringLiteral("Already in the format the console wants - it goes in unchanged.");
  const struct {
    const char* name;
    int32_t budget;
    size_t fileBytes;
    const char* reason;  // of the question; null: no question
    QString status;
    int32_t opensAt;
  } cases[] = {
      {"just over the budget", 200, 201 * 1024 + 1, "it is 202 KB, over the 200 KB budget", converted, 200},
      {"none stored: the writer's default", 0, 201 * 1024 + 1, "it is 202 KB, over the 200 KB budget", converted, 200},
      {"above the slider's range", 600, 520 * 1024, "it is 520 KB, over the 500 KB budget", converted, 500},
      {"within the budget", 300, 201 * 1024 + 1, nullptr, unchanged, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jpegtest::JpegSpec spec;
    spec.width = 796;
    spec.height = 600;
    spec.quality = 60;
    // The size is fixed to the byte so that the KB figure in the question can be written out in
    // the table.
    spec.exactFileSize = c.fileBytes;
    const fs::path file = dir.path() / "info.jpg";
    jpegtest::WriteBytes(file, jpegtest::MakeJpeg(spec));
    ASSERT_EQ(fs::file_size(file), c.fileBytes);

    // The recorder is shared by all cases, and the case without a question leaves its Yes unused,
    // so both lists are set afresh on each pass.
    dialogs.questions.clear();
    dialogs.answers = {mrYes};
    SlotRun run;
    run.results = {kSlotLoadNew, QDialog::Accepted};
    run.browsed = {QPath(file)};
    TKvImageSlotHooks hooks = run.Hooks();
    QString status;
    int opensAt = 0;
    // Only this hook is swapped for the real preparation dialog; the loop and the chooser stay
    // scripted. The status and budget are read before accepting, as the dialog opened.
    hooks.infoPrep = [&](const QString& p, int32_t& b) {
      testing::OnNextModal([&](QDialog* d) {
        auto* f = dynamic_cast<TImagePrepForm*>(d);
        status = f->StatusLabel()->text();
        opensAt = f->SelectedBudgetKb();
        d->accept();
      });
      return RunInfoImagePrep(nullptr, p, b);
    };
    QString path;
    int32_t budget = c.budget;
    EXPECT_TRUE(EditImageSlot(kInfoImageRole, nullptr, QString(), 796, 600, path, &budget, hooks));
    if (c.reason == nullptr) {
      EXPECT_TRUE(dialogs.questions.empty());
    } else {
      ASSERT_EQ(dialogs.questions.size(), 1u);
      EXPECT_TRUE(dialogs.questions[0].text.contains(QStringLiteral("because ") + c.reason + QStringLiteral(".")))
          << dialogs.questions[0].text.toStdString();
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(opensAt, c.opensAt);
    // Accepting without touching the slider still stores the opening value, so 0 becomes 200 and
    // 600 becomes 500.
    EXPECT_EQ(budget, c.opensAt);
  }
}

TEST_F(ImageDialogsTest, SlotEditorRealLoopEndsWithCancel) {
  QString path;
  // No hooks are passed to the call below, so the editor's own modal loop runs and has to be ended
  // by its Cancel button.
  testing::OnNextModal([](QDialog* d) { qobject_cast<TKvDialogForm*>(d)->CancelButton()->click(); });
  EXPECT_FALSE(EditImageSlot(kTitleImageRole, nullptr, QString(), 144, 208, path, nullptr));
}

}  // namespace
}  // namespace kvl
