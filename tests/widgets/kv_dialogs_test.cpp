#include "widgets/kv_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QCompleter>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/qt_test_app.h"
#include "support/file_dialog_driver.h"
#include "support/layout_check.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace kvl {
namespace {

namespace fs = std::filesystem;

// Runs action on the modal widget once the event loop shows it.
void WhenModalShown(std::function<void(QWidget*)> action) {
  QTimer::singleShot(0, [action] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    action(w);
  });
}

void PressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::TestApp(); }
};

TEST(CentredPosition, CentresOnTheMainWindowInsideItsMonitor) {
  const QRect monitor(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    QRect main;
    bool visible;
    QSize form;
    std::optional<QRect> mon;
    std::optional<QPoint> want;
  } cases[] = {
      {"centred", QRect(100, 100, 1000, 800), true, QSize(300, 200), monitor, QPoint(450, 400)},
      {"odd sizes truncate", QRect(0, 0, 101, 101), true, QSize(50, 50), monitor, QPoint(25, 25)},
      {"main off to the right: pushed left", QRect(1700, 100, 800, 600), true, QSize(400, 200), monitor,
       QPoint(1520, 300)},
      {"main above the top: pushed down", QRect(100, -500, 800, 600), true, QSize(400, 200), monitor,
       QPoint(300, 0)},
      {"wider than the monitor: starts at its left", QRect(0, 0, 1000, 800), true, QSize(2500, 100), monitor,
       QPoint(0, 350)},
      {"second monitor", QRect(2000, 100, 1000, 800), true, QSize(300, 200), QRect(1920, 0, 1280, 1024),
       QPoint(2350, 400)},
      {"no monitor known: not clamped", QRect(1700, 100, 800, 600), true, QSize(400, 200), std::nullopt,
       QPoint(1900, 300)},
      {"hidden or minimised: screen centre", QRect(0, 0, 800, 600), false, QSize(300, 200), monitor,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CentredPosition(c.main, c.visible, c.form, c.mon), c.want);
  }
}

TEST_F(DialogsTest, DialogFormHasFixedClientAndButtonsBottomRight) {
  std::unique_ptr<TKvDialogForm> d(MakeDialogForm("Sound", nullptr, 400, 300));
  EXPECT_EQ(d->windowTitle(), "Sound");
  EXPECT_EQ(d->size(), QSize(400, 300));
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  EXPECT_EQ(d->OkButton()->text(), "OK");
  EXPECT_EQ(d->OkButton()->geometry(), QRect(200, 258, 90, 27));
  EXPECT_EQ(d->CancelButton()->text(), "Cancel");
  EXPECT_EQ(d->CancelButton()->geometry(), QRect(294, 258, 90, 27));
  for (QPushButton* b : {d->OkButton(), d->CancelButton()}) {
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
  }
}

TEST_F(DialogsTest, EscAndEnterAreLeftToTheFocusedControl) {
  enum Focus { Edit, Ok, Cancel };
  struct Case {
    const char* name;
    Focus focus;
    int key;
    int result;  // 99: still open after the key
  } cases[] = {
      {"Esc in an edit", Edit, Qt::Key_Escape, 99},
      {"Esc on OK", Ok, Qt::Key_Escape, 99},
      {"Enter in an edit", Edit, Qt::Key_Return, 99},
      {"Enter on OK", Ok, Qt::Key_Return, QDialog::Accepted},
      {"Enter on Cancel", Cancel, Qt::Key_Enter, QDialog::Rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TKvDialogForm> d(MakeDialogForm("t", nullptr, 300, 200));
    auto* edit = new QLineEdit(d.get());
    edit->setGeometry(10, 10, 100, 24);
    QWidget* focus = c.focus == Edit ? static_cast<QWidget*>(edit)
                     : c.focus == Ok ? d->OkButton()
                                     : d->CancelButton();
    WhenModalShown([&, focus](QWidget* w) {
      focus->setFocus();
      PressKey(focus, c.key);
      if (w->isVisible()) static_cast<QDialog*>(w)->done(99);
    });
    EXPECT_EQ(d->exec(), c.result);
  }
}

TEST_F(DialogsTest, MessageDlgKeysFollowTheButtonSet) {
  struct Case {
    const char* name;
    unsigned buttons;
    unsigned defaultButton;
    int key;
    int result;
  } cases[] = {
      {"Yes/No Enter", mbYes | mbNo, 0, Qt::Key_Return, mrYes},
      {"Yes/No Esc", mbYes | mbNo, 0, Qt::Key_Escape, mrNo},
      {"Yes/No/Cancel Esc", mbYes | mbNo | mbCancel, 0, Qt::Key_Escape, mrCancel},
      {"OK/Cancel Enter", mbOK | mbCancel, 0, Qt::Key_Return, mrOk},
      {"OK/Cancel Esc", mbOK | mbCancel, 0, Qt::Key_Escape, mrCancel},
      {"Yes/No, No the default: Enter", mbYes | mbNo, mbNo, Qt::Key_Return, mrNo},
      {"Yes/No, No the default: Esc", mbYes | mbNo, mbNo, Qt::Key_Escape, mrNo},
      {"Yes/No/Cancel, No the default: Enter", mbYes | mbNo | mbCancel, mbNo, Qt::Key_Return, mrNo},
      {"Yes/No, a default not in the set: Enter", mbYes | mbNo, mbOK, Qt::Key_Return, mrYes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WhenModalShown([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), "Confirm");
      EXPECT_EQ(box->icon(), QMessageBox::Question);
      PressKey(box->focusWidget() ? box->focusWidget() : box, c.key);
    });
    EXPECT_EQ(KvMessageDlg(std::string("Save before exiting?"), TKvMsgDlgType::Confirmation, c.buttons,
                           c.defaultButton),
              c.result);
  }
}

// The style with the icons that desktop themes put on the standard buttons
// (the offscreen platform leaves them out; they take room from the text).
class ButtonIconsStyle : public QProxyStyle {
 public:
  ButtonIconsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Every shape of box the program can raise, the real boxes: the title fits
// the title bar and each button shows its whole text, however short the
// title and the text are (a short title must not squeeze the button row),
// with and without icons on the buttons; a name too long for one line (a
// file name of 221 characters, a package of 244) shows whole, wrapped, in a
// box no wider than its screen.
TEST_F(DialogsTest, EveryMessageBoxShowsItsWholeTitleAndButtons) {
  const QString texts[] = {
      QStringLiteral("Save changes to D?"),
      QStringLiteral("The project file could not be written because the folder it is in is read-only or the disk "
                     "is full. Choose another folder and save again."),
      QString(213, u'n') + QStringLiteral(".kvlproj already exists.\nDo you want to replace it?"),
      QStringLiteral("These games are no longer where the project says they are:\r\n    /home/me/") +
          QString(240, u'p') + QStringLiteral(".kpk\r\n    /home/me/b.kpk"),
  };
  struct Type {
    const char* name;
    std::optional<TKvMsgDlgType> type;  // none: the plain message
  } const types[] = {{"warning", TKvMsgDlgType::Warning},
                     {"error", TKvMsgDlgType::Error},
                     {"information", TKvMsgDlgType::Information},
                     {"confirmation", TKvMsgDlgType::Confirmation},
                     {"custom", TKvMsgDlgType::Custom},
                     {"plain message", std::nullopt}};
  struct Buttons {
    const char* name;
    unsigned set;
    int count;
    unsigned defaultButton;
  } const buttonSets[] = {{"OK", mbOK, 1, 0},
                          {"Yes/No", mbYes | mbNo, 2, 0},
                          {"Yes/No, No the default", mbYes | mbNo, 2, mbNo},
                          {"Yes/No/Cancel", mbYes | mbNo | mbCancel, 3, 0},
                          {"OK/Cancel", mbOK | mbCancel, 2, 0}};
  const QString platformStyle = QApplication::style()->name();
  for (const bool icons : {false, true}) {
    if (icons) QApplication::setStyle(new ButtonIconsStyle);
    for (const Type& type : types) {
      for (const Buttons& buttons : buttonSets) {
        // The plain message has its one OK button.
        if (!type.type && buttons.set != mbOK) continue;
        for (const QString& text : texts) {
          SCOPED_TRACE(std::string(type.name) + ", " + buttons.name + ", " + std::to_string(text.size()) +
                       " chars" + (icons ? ", button icons" : ""));
          int shown = 0;
          WhenModalShown([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            ++shown;
            for (const std::string& fault : test::LayoutFaults(box)) ADD_FAILURE() << fault;
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_LE(box->frameGeometry().width(), screen.width());
            EXPECT_TRUE(screen.contains(box->frameGeometry())) << "on a screen of " << screen.width() << "x"
                                                               << screen.height();
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            EXPECT_TRUE(label != nullptr && QString(label->text()).remove(QChar(0x200B)) == text)
                << "the text is not all shown";
            const QList<QAbstractButton*> row = box->buttons();
            EXPECT_EQ(row.size(), buttons.count);
            for (QAbstractButton* b : row)
              EXPECT_GE(b->width(), caption_fit::NeededWidth(b)) << b->text().toStdString() << " is cut";
            box->escapeButton()->click();
          });
          if (type.type)
            KvMessageDlgBox(text, *type.type, buttons.set, buttons.defaultButton);
          else
            KvShowMessageBox(text);
          EXPECT_EQ(shown, 1);
        }
      }
    }
  }
  QApplication::setStyle(platformStyle);
}

// A run with no break point that is wider than the room gets one between
// each two characters (never inside one, a surrogate pair or an accent on
// its letter); the words around it and every run that fits stay as they are.
TEST_F(DialogsTest, BreakableTextBreaksOnlyRunsTooWide) {
  const QFontMetrics fm(QApplication::font());
  const QString wide = QString(100, u'n');
  const int room = fm.horizontalAdvance(wide) - 1;
  const QString zw(QChar(0x200B));
  QString everyOther;
  for (int i = 0; i < 100; ++i) everyOther += (i ? zw : QString()) + u'n';
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  const QString accented = QString::fromUtf8("e\xCC\x81");   // e and a combining acute accent
  const struct {
    const char* name;
    QString text;
    QString shown;  // null: broken, with keep whole in it
    QString keep;
  } cases[] = {
      {"fits", QStringLiteral("Save changes to D?"), QStringLiteral("Save changes to D?"), {}},
      {"a run that just fits", QString(99, u'n'), QString(99, u'n'), {}},
      {"a run too wide, words around it", QStringLiteral("Replace ") + wide + QStringLiteral(" now?"),
       QStringLiteral("Replace ") + everyOther + QStringLiteral(" now?"), {}},
      {"on its own line", QStringLiteral("Missing:\r\n    ") + wide + QStringLiteral("\r\nend"),
       QStringLiteral("Missing:\r\n    ") + everyOther + QStringLiteral("\r\nend"), {}},
      {"characters of two units", wide + emoji + wide, QString(), emoji},
      {"a letter with its accent", wide + accented + wide, QString(), accented},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString shown = BreakableText(c.text, fm, room);
    EXPECT_EQ(QString(shown).remove(zw), c.text);
    if (!c.shown.isNull()) {
      EXPECT_EQ(shown, c.shown);
    } else {
      EXPECT_NE(shown, c.text);
      EXPECT_TRUE(shown.contains(c.keep)) << shown.toStdString();
    }
  }
}

// What the user copies from a box with a long name is the text itself: the
// breaks are only for the eye.
TEST_F(DialogsTest, TextCopiedFromABoxHasNoBreaks) {
  const QString text = QString(213, u'n') + QStringLiteral(".kvlproj already exists.\nDo you want to replace it?");
  QString copied;
  WhenModalShown([&](QWidget* w) {
    auto* box = static_cast<QMessageBox*>(w);
    auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label != nullptr) {
      EXPECT_NE(label->text(), text) << "no breaks to leave out";
      label->setSelection(0, static_cast<int>(label->text().size()));
      label->setFocus();
      QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
      copied = QGuiApplication::clipboard()->text();
    }
    box->escapeButton()->click();
  });
  KvMessageDlgBox(text, TKvMsgDlgType::Confirmation, mbYes | mbNo, mbNo);
  EXPECT_EQ(copied, text);
}

// An event handler that throws: the application shows the message and the
// program goes on instead of terminating.
class ThrowingObject : public QObject {
 public:
  bool throwStd = true;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (throwStd) throw std::runtime_error("Disk image damaged");
    throw 42;
  }
};

TEST_F(DialogsTest, ExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
  struct Case {
    bool throwStd;
    const char* text;
  } cases[] = {{true, "Disk image damaged"}, {false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ThrowingObject target;
    target.throwStd = c.throwStd;
    int shown = 0;
    QString text = QStringLiteral("(none)");
    WhenModalShown([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      ++shown;
      text = box->text();
      PressKey(box, Qt::Key_Escape);
    });
    QEvent e(QEvent::User);
    EXPECT_FALSE(QApplication::sendEvent(&target, &e));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
  }
}

TEST_F(DialogsTest, ShowMessageIsPlainWithOneOkCentredOnTheMainWindow) {
  QWidget main;
  main.setGeometry(200, 150, 800, 600);
  main.show();
  SetKvMainWindow(&main);
  QString title, text;
  int buttons = 0;
  QMessageBox::Icon icon = QMessageBox::Warning;
  QPoint centreDelta;
  WhenModalShown([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    buttons = static_cast<int>(box->buttons().size());
    icon = box->icon();
    centreDelta = box->frameGeometry().center() - main.frameGeometry().center();
    PressKey(box, Qt::Key_Escape);
  });
  KvShowMessage(std::string("Load failed: \xC3\xA9"));
  SetKvMainWindow(nullptr);
  EXPECT_EQ(title, QCoreApplication::applicationName());
  EXPECT_EQ(text, QString::fromUtf8("Load failed: \xC3\xA9"));
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_LE(std::abs(centreDelta.x()), 1);
  EXPECT_LE(std::abs(centreDelta.y()), 1);
}

TEST_F(DialogsTest, SliderRowClampsAndReadoutFollows) {
  struct Case {
    int min, max, value, shown;
  } cases[] = {{0, 127, 64, 64}, {0, 127, -3, 0}, {0, 100, 150, 100}, {10, 20, 5, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    QDialog d;
    TSliderReadout readout(&d);
    QLabel* cap = nullptr;
    QSlider* s = AddSliderRow(&d, &readout, "Volume", 40, c.min, c.max, c.value, &cap);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->text(), "Volume");
    EXPECT_EQ(cap->geometry().topLeft(), QPoint(16, 48));
    EXPECT_EQ(s->geometry(), QRect(190, 40, 154, 30));
    EXPECT_EQ(s->value(), c.shown);
    EXPECT_EQ(s->tickInterval(), (c.max - c.min) / 5);
    auto* val = s->property("kvlReadoutLabel").value<QLabel*>();
    ASSERT_NE(val, nullptr);
    EXPECT_EQ(val->text(), QString::number(c.shown));
    s->setValue(c.min + 1);
    EXPECT_EQ(val->text(), QString::number(c.min + 1));
  }
}

TEST_F(DialogsTest, AskProjectNameTrimsAndRefusesBlanks) {
  struct Case {
    const char* typed;
    bool ok;
    QString nameAfter;
  } cases[] = {{"  My Game \t", true, "My Game"}, {"   ", false, "New Project"}, {"", false, "New Project"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QString name = "New Project";
    WhenModalShown([&](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), "New Project");
      edit->setText(QString::fromUtf8(c.typed));
      static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(AskProjectName(name, nullptr, "New Project"), c.ok);
    EXPECT_EQ(name, c.nameAfter);
  }
}

// The real file dialogs: without a caption of their own they keep the
// standard "Open" / "Save As" (not the program's name); the proposed name is
// selected in the focused name box, so typing replaces it; and a completion
// list of the name box goes with the dialog.
TEST_F(DialogsTest, FileDialogsTitleTheirNameBoxAndCompletion) {
  test::TempDir dir;
  test::WriteStringToFile(dir / "alpha.tap", "x");
  TKvQtDialogProvider real;
  using Run = std::function<void(const TKvFileDialogRequest&)>;
  const Run open = [&](const TKvFileDialogRequest& r) { QString p; real.OpenFile(r, p); };
  const Run openMany = [&](const TKvFileDialogRequest& r) { QStringList p; real.OpenFiles(r, p); };
  const Run save = [&](const TKvFileDialogRequest& r) { QString p; real.SaveFile(r, p); };
  const struct {
    const char* name;
    const char* caption;
    Run run;
    const char* title;
  } cases[] = {
      {"open", "", open, "Open"},
      {"open several", "", openMany, "Open"},
      {"save", "", save, "Save As"},
      {"open with a caption", "Game to put into x.kpk", open, "Game to put into x.kpk"},
      {"save with a caption", "Save KPK without the game", save, "Save KPK without the game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKvFileDialogRequest r;
    r.caption = QString::fromUtf8(c.caption);
    r.folder = QString::fromStdString(dir.path().string());
    r.fileName = QStringLiteral("alpha.tap");
    QString title, selected;
    bool nameFocused = false, listGone = false;
    WhenModalShown([&](QWidget* w) {
      title = w->windowTitle();
      auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      nameFocused = w->focusWidget() == name;
      selected = name->selectedText();
      ASSERT_NE(name->completer(), nullptr);
      QWidget* list = name->completer()->popup();
      list->show();
      static_cast<QDialog*>(w)->reject();
      listGone = !list->isVisible();
    });
    c.run(r);
    EXPECT_EQ(title, QString::fromUtf8(c.title));
    EXPECT_TRUE(nameFocused);
    EXPECT_EQ(selected, QStringLiteral("alpha.tap"));
    EXPECT_TRUE(listGone);
  }
}

// A save dialog that asks before replacing asks with the program's own box
// (never Qt's): No keeps the dialog open and hands back nothing, and so do
// Enter and Esc on the question, so a name given with Enter and an Enter too
// many replaces nothing; Yes hands back the file. A request that does not ask
// never asks. The document's own file, by any path to it, is saved again
// without the question; any other file asks, even one of the same name in
// another folder or one whose name differs only in letter case. A folder's
// name or path opens that folder, default suffix or not, with the proposed
// name back in the name box, selected, Save ready and no completion list up.
// Where the platform has file dialogs of its own (a test run sets
// KVL_TEST_PLATFORM_FILE_DIALOGS), the save dialogs stay Qt's, so that No can
// keep them open.
TEST_F(DialogsTest, SaveDialogAsksBeforeReplacingOnlyWhenTold) {
  if (qEnvironmentVariableIsSet("KVL_TEST_PLATFORM_FILE_DIALOGS")) {
    QFileDialog plain;
    ASSERT_EQ(test::FileNameBox(plain), nullptr) << "the platform offers no file dialog of its own here";
  }
  test::TempDir dir;
  test::WriteStringToFile(dir / "alpha.tap", "x");
  test::WriteStringToFile(dir / "Alpha.tap", "x");
  test::WriteStringToFile(dir / "other" / "alpha.tap", "x");
  fs::create_symlink(dir / "alpha.tap", dir / "link.tap");
  fs::create_directory(dir / "sub");
  const std::string subPath = (dir / "sub").string();
  using test::TReplyBy;
  using test::TSaveBy;
  const struct {
    bool confirmOverwrite;
    test::TSaveCase save;
    const char* returned;  // the file handed back; nullptr: none
    const char* folder;    // the folder shown afterwards, in dir
    const char* own = "";  // the document's own file, in dir; empty: none
  } cases[] = {
      {true, {"existing file, Save, No", "alpha.tap", TSaveBy::SaveButton, TReplyBy::ClickNo, "alpha.tap", false},
       nullptr, ""},
      {true, {"existing file, Save, Yes", "alpha.tap", TSaveBy::SaveButton, TReplyBy::ClickYes, "alpha.tap", true},
       "alpha.tap", ""},
      {true, {"existing file, Enter twice", "alpha.tap", TSaveBy::Enter, TReplyBy::Enter, "alpha.tap", false},
       nullptr, ""},
      {true, {"existing file, Enter, Esc", "alpha.tap", TSaveBy::Enter, TReplyBy::Esc, "alpha.tap", false},
       nullptr, ""},
      {true, {"existing file without its extension, Enter twice", "alpha", TSaveBy::Enter, TReplyBy::Enter,
              "alpha.tap", false},
       nullptr, ""},
      {true, {"existing file without its extension, Yes", "alpha", TSaveBy::Enter, TReplyBy::ClickYes, "alpha.tap",
              true},
       "alpha.tap", ""},
      {false, {"existing file, not to ask", "alpha.tap", TSaveBy::SaveButton, TReplyBy::None, "", true},
       "alpha.tap", ""},
      {true, {"new file", "beta.tap", TSaveBy::SaveButton, TReplyBy::None, "", true}, "beta.tap", ""},
      {true, {"a folder's name opens it", "sub", TSaveBy::SaveButton, TReplyBy::None, "", false}, nullptr, "sub"},
      {true, {"a folder's name typed, Enter", "sub", TSaveBy::Enter, TReplyBy::None, "", false, true}, nullptr, "sub"},
      {true, {"a folder's path typed, Enter", subPath.c_str(), TSaveBy::Enter, TReplyBy::None, "", false, true},
       nullptr, "sub"},
      {false, {"a folder's path typed, not to ask, Save", subPath.c_str(), TSaveBy::SaveButton, TReplyBy::None, "",
               false, true},
       nullptr, "sub"},
      {true, {"the own file", "alpha.tap", TSaveBy::Enter, TReplyBy::None, "", true}, "alpha.tap", "", "alpha.tap"},
      {true, {"the own file through a link", "alpha.tap", TSaveBy::Enter, TReplyBy::None, "", true}, "alpha.tap", "",
       "link.tap"},
      {true, {"the own file's name in another folder, Enter twice", "alpha.tap", TSaveBy::Enter, TReplyBy::Enter,
              "alpha.tap", false},
       nullptr, "", "other/alpha.tap"},
      {true, {"the own file's name in another folder, Yes", "alpha.tap", TSaveBy::Enter, TReplyBy::ClickYes,
              "alpha.tap", true},
       "alpha.tap", "", "other/alpha.tap"},
      {true, {"the own file's name in other letter case, Enter twice", "alpha.tap", TSaveBy::Enter, TReplyBy::Enter,
              "alpha.tap", false},
       nullptr, "", "Alpha.tap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save.name);
    test::ScriptedDialogs dialogs;
    TKvFileDialogRequest r;
    r.filter = QStringLiteral("Tapes (*.tap)");
    r.folder = QString::fromStdString(dir.path().string());
    r.fileName = QStringLiteral("new.tap");
    r.defaultSuffix = QStringLiteral("tap");
    r.confirmOverwrite = c.confirmOverwrite;
    if (*c.own) r.ownFile = QString::fromStdString((dir / c.own).string());
    test::TSaveOutcome outcome;
    bool driven = false;
    QTimer::singleShot(0, [&] {
      QFileDialog* d = test::RunningFileDialog();
      ASSERT_NE(d, nullptr);
      driven = true;
      outcome = test::SaveAs(*d, c.save, dialogs);
      if (d->isVisible()) d->reject();
    });
    QString path;
    EXPECT_EQ(TKvQtDialogProvider().SaveFile(r, path), c.returned != nullptr);
    ASSERT_TRUE(driven);
    EXPECT_EQ(path, c.returned ? QString::fromStdString((dir / c.returned).string()) : QString());
    EXPECT_EQ(outcome.folder, QDir::cleanPath(QString::fromStdString((dir / c.folder).string())));
    if (*c.folder) {
      EXPECT_EQ(outcome.nameBox.toStdString(), "new.tap");
      EXPECT_EQ(outcome.nameBoxSelected.toStdString(), "new.tap");
      EXPECT_TRUE(outcome.saveEnabled);
      EXPECT_FALSE(outcome.completionShown);
    }
  }
}

// The folder chooser is the program's own, as the save dialogs are, also
// where the platform has choosers of its own (a test run sets
// KVL_TEST_PLATFORM_FILE_DIALOGS): titled with the request's caption, it
// starts in the folder asked for and offers no button for a new folder.
// Enter or Choose takes the folder typed, or the one shown when nothing is;
// Esc and Cancel take none. A name that is no folder gets the program's
// message (Qt's box never comes) and the chooser stays open.
TEST_F(DialogsTest, FolderChooserIsTheProgramsOwn) {
  test::TempDir dir;
  test::WriteStringToFile(dir / "alpha.tap", "x");
  fs::create_directory(dir / "sub");
  const std::string subPath = (dir / "sub").string();
  using test::TChooseBy;
  const struct {
    const char* name;
    const char* typed;     // nullptr: nothing
    TChooseBy by;
    const char* returned;  // in dir; nullptr: none
    const char* message;   // the end of the one message shown; empty: none
  } cases[] = {
      {"nothing typed, Enter", nullptr, TChooseBy::Enter, "", ""},
      {"nothing typed, Choose", nullptr, TChooseBy::ChooseButton, "", ""},
      {"a folder's name, Enter", "sub", TChooseBy::Enter, "sub", ""},
      {"a folder's path, Choose", subPath.c_str(), TChooseBy::ChooseButton, "sub", ""},
      {"Esc", nullptr, TChooseBy::Esc, nullptr, ""},
      {"Cancel", "sub", TChooseBy::CancelButton, nullptr, ""},
      {"a folder not there, Enter", "gone", TChooseBy::Enter, nullptr,
       "gone\r\nThis folder does not exist. Choose a folder that does."},
      {"a file's name, Enter", "alpha.tap", TChooseBy::Enter, nullptr, "alpha.tap\r\nThis is not a folder. Choose a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedDialogs dialogs;
    TKvFileDialogRequest r;
    r.caption = QStringLiteral("Where should the export folder be created?");
    r.folder = QString::fromStdString(dir.path().string());
    dialogs.realFolderDialogs = true;
    test::TChooseOutcome outcome;
    QString title, startFolder;
    bool newFolderButton = true;
    QTimer::singleShot(0, [&] {
      QFileDialog* d = test::RunningFileDialog();
      ASSERT_NE(d, nullptr);
      title = d->windowTitle();
      startFolder = d->directory().absolutePath();
      newFolderButton = false;
      for (QWidget* w : d->findChildren<QWidget*>())
        if (w->isVisible() && w->toolTip().contains(QStringLiteral("New Folder"), Qt::CaseInsensitive))
          newFolderButton = true;
      outcome = test::ChooseIn(*d, c.typed, c.by);
      if (d->isVisible()) d->reject();
    });
    QString path;
    EXPECT_EQ(KvDialogs().ChooseFolder(r, path), c.returned != nullptr);
    EXPECT_EQ(title, r.caption);
    EXPECT_EQ(startFolder, QDir::cleanPath(r.folder));
    EXPECT_FALSE(newFolderButton);
    EXPECT_FALSE(outcome.qtBox) << "a box of Qt's came up";
    EXPECT_EQ(path, c.returned ? QDir::cleanPath(QString::fromStdString((dir / c.returned).string())) : QString());
    EXPECT_EQ(outcome.open, *c.message != 0);
    ASSERT_EQ(dialogs.messages.size(), *c.message ? 1u : 0u);
    if (*c.message) {
      EXPECT_EQ(dialogs.messages[0], QString::fromStdString((dir / "").string()) + QString::fromUtf8(c.message));
    }
  }
}

TEST(PadTwoDigits, PadsToTwo) {
  EXPECT_EQ(PadTwoDigits(7), "07");
  EXPECT_EQ(PadTwoDigits(0), "00");
  EXPECT_EQ(PadTwoDigits(12), "12");
  EXPECT_EQ(PadTwoDigits(123), "123");
  EXPECT_EQ(PadTwoDigits(-5), "-5");
}

}  // namespace
}  // namespace kvl

namespace kvl {
namespace {

TEST_F(DialogsTest, ScriptedProviderTakesMessagesAndQuestions) {
  test::ScriptedDialogs dialogs;
  dialogs.answers = {mrNo};
  KvShowMessage(std::string("Saved."));
  EXPECT_EQ(KvMessageDlg(std::string("Replace it?"), TKvMsgDlgType::Confirmation, mbYes | mbNo), mrNo);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], QStringLiteral("Saved."));
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].buttons, mbYes | mbNo);
  // Unscripted file dialogs answer Cancel; the test chooses not to fail on it here.
  dialogs.failOnUnscripted = false;
  QString path;
  EXPECT_FALSE(KvDialogs().OpenFile({}, path));
}

}  // namespace
}  // namespace kvl
