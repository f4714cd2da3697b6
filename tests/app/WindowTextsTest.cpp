// The window's language, chosen from the locale as the C library chooses it,
// and its texts: every role has one in each language, and the window shows
// the texts of the language it was built in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "app/Program.h"
#include "app/WindowTexts.h"
#include "platform/Application.h"
#include "platform/Headless.h"
#include "support/TestSupport.h"

namespace {

using app::WindowLanguage;
using app::WindowText;

// Sets LC_ALL, LC_MESSAGES and LANG for its lifetime; restores them after.
class Locale {
 public:
  // A null argument unsets its variable, while "" sets it to the empty string. The two are
  // different environments, and the tests need both.
  Locale(const char* lc_all, const char* lc_messages, const char* lang) {
    Set("LC_ALL", lc_all);
    Set("LC_MESSAGES", lc_messages);
    Set("LANG", lang);
  }
  // Puts back what Set recorded. A variable that did not exist before is removed again rather than
  // set to "", so later tests find the environment as it was.
  ~Locale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A copy would hold the same saved values and write them back a second time when it is
  // destroyed, over whatever had been set in between.
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

 private:
  // Records the old value before changing anything, so the destructor can undo the change. It is
  // called once per variable, so saved_ has one entry for each name.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The value is copied into a string because getenv points into the environment, and the setenv
    // or unsetenv below may invalidate that pointer.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Name and former value of each variable; nullopt means it was not set at all, which differs
  // from a set but empty one.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(WindowLanguageTest, JapaneseUnderJapaneseOrNoLanguageEnglishUnderAnyOther) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    WindowLanguage expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, WindowLanguage::kJapanese},
      {nullptr, nullptr, "", WindowLanguage::kJapanese},
      {nullptr, nullptr, "C", WindowLanguage::kJapanese},
      {nullptr, nullptr, "C.UTF-8", WindowLanguage::kJapanese},
      {nullptr, nullptr, "POSIX", WindowLanguage::kJapanese},
      {nullptr, nullptr, "ja_JP.UTF-8", WindowLanguage::kJapanese},
      {nullptr, nullptr, "en_US.UTF-8", WindowLanguage::kEnglish},
      {nullptr, nullptr, "de_DE.UTF-8", WindowLanguage::kEnglish},
      // LC_ALL over LC_MESSAGES over LANG; an empty one counts as unset.
      {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", WindowLanguage::kEnglish},
      {"", "ja_JP.UTF-8", "en_US.UTF-8", WindowLanguage::kJapanese},
      {nullptr, "fr_FR.UTF-8", "ja_JP.UTF-8", WindowLanguage::kEnglish},
      {"C", nullptr, "en_US.UTF-8", WindowLanguage::kJapanese},
  };
  for (const Case& c : cases) {
    // Built anew in each round, so one case's variables are restored before the next case sets its
    // own. It must be in place before the language is asked for in the next statement.
    Locale locale(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(app::WindowLanguageFromEnvironment(), c.expected)
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
        << " LC_MESSAGES=" << (c.lc_messages ? c.lc_messages : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

TEST(WindowTextsTest, EveryRoleHasATextInEachLanguage) {
  // Counts on the roles being numbered from 0 without gaps and on kCount standing after the last
  // one. A role added before kCount is covered without a change here.
  for (int i = 0; i < static_cast<int>(WindowText::kCount); ++i) {
    const auto role = static_cast<WindowText>(i);
    EXPECT_FALSE(app::Text(role, WindowLanguage::kJapanese).empty()) << i;
    EXPECT_FALSE(app::Text(role, WindowLanguage::kEnglish).empty()) << i;
    // Equal texts fail too, so a role whose text was merely copied from the other language is
    // caught. The number printed on failure is the role's value.
    EXPECT_NE(app::Text(role, WindowLanguage::kJapanese), app::Text(role, WindowLanguage::kEnglish))
        << i;
  }
}

// The windows built in each language: the main window's title, captions,
// status line and notice box and the response window's caption and button
// come from that language's texts.
TEST(WindowTextsTest, TheWindowShowsTheTextsOfItsLanguage) {
  struct Case {
    WindowLanguage language;
    const char* read_button;
    const char* stop_button;
    const char* notice_caption;
    const char* response_caption;
    const char* response_close;
  };
  const Case cases[] = {
      {WindowLanguage::kJapanese, "(1)WAVファイルの読み込み", "中止", "ご注意", "周波数特性",
       "閉じる"},
      {WindowLanguage::kEnglish, "(1) Read WAV file", "Stop", "Notice", "Magnitude response",
       "Close"},
  };
  for (const Case& c : cases) {
    auto owned = std::make_unique<platform::HeadlessBackend>();
    // The plain pointer is taken before the move, which leaves `owned` empty. Program is declared
    // after the application it refers to, so it is destroyed first.
    auto* backend = owned.get();
    platform::TApplication application(std::move(owned));
    app::Program program(application, c.language);
    app::MainWindow& window = program.Window();
    // Texts written out in the table are compared literally, which would catch the two languages
    // being swapped inside app::Text. The longer ones below are compared with app::Text itself.
    EXPECT_EQ(window.ReadButton.Text(), c.read_button);
    EXPECT_EQ(window.StopButton.Text(), c.stop_button);
    EXPECT_EQ(window.Caption(), app::Text(WindowText::kTitle, c.language));
    EXPECT_EQ(window.StatusLabel.Text(), app::Text(WindowText::kIdleStatus, c.language));
    EXPECT_EQ(program.Response().Caption(), c.response_caption);
    EXPECT_EQ(program.Response().CloseButton.Text(), c.response_close);
    // Building the program has shown exactly one box, the notice. ASSERT rather than EXPECT,
    // because the lines below index the first entry.
    ASSERT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].caption, c.notice_caption);
    EXPECT_EQ(backend->Shown()[0].text, app::Text(WindowText::kNoticeText, c.language));
  }
}

TEST(WindowTextsTest, FilledTextPutsEachValueInItsPlaceAsItIs) {
  using app::FilledText;
  // Values go to the places by position: the first to {1}, the second to {2}.
  EXPECT_EQ(
      FilledText(WindowText::kConvertingStatus, WindowLanguage::kJapanese, {"a.wav", "b.wav"}),
      "変換中: a.wav → b.wav");
  EXPECT_EQ(FilledText(WindowText::kSkippedStatus, WindowLanguage::kEnglish, {"why", "b.wav"}),
            "Skipped: why (b.wav)");
  // A value that looks like a place is not filled again; a place without
  // a value stays empty.
  EXPECT_EQ(FilledText(WindowText::kConvertingStatus, WindowLanguage::kEnglish, {"{2}"}),
            "Converting: {2} → ");
  // This text has no place for a value, so the surplus one is dropped without a trace.
  EXPECT_EQ(FilledText(WindowText::kStoppingStatus, WindowLanguage::kEnglish, {"unused"}),
            "Stopping…");
}

// The count is in code points, not bytes, and leaves out the "…" itself. Keeping 8 of
// "abcdefghij.wav" gives 4 from the start and the 4 of ".wav".
TEST(WindowTextsTest, ShortenedInMiddleKeepsTheStartAndTheEndOfAName) {
  struct Case {
    std::string name;
    size_t kept_code_points;
    std::string shortened;
  };
  // With 6 kept, half would be 3, but ".flac" needs 5, so the start gets the 1 left over. With 3
  // kept the extension can't fit beside a start, and the split is 1 and 2. A name no longer than
  // the count, such as "take1.wav" with 9, comes back unchanged.
  const Case cases[] = {
      {"take1.wav", 9, "take1.wav"},
      {"abcdefghij.wav", 8, "abcd….wav"},
      {"長い録音のテイク_001.wav", 10, "長い録音の…1.wav"},
      {"/home/user/recordings", 4, "/h…gs"},
      // The extension before half of what is kept, but never the start.
      {"abcdefghijkl.flac", 6, "a….flac"},
      {"abcdef.flac", 3, "a…ac"},
      {"abc.wav", 0, "…"},
      {"abc.wav", 1, "a…"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::ShortenedInMiddle(c.name, c.kept_code_points), c.shortened) << c.name;
}

TEST(WindowTextsTest, FittedTextShortensItsNamesAsLittleAsTheLineNeeds) {
  using app::NameValue;
  const std::string name(40, 'a');
  // Builds the test of whether a line fits, here by its size in bytes. `bytes` is captured by
  // value because the returned lambda outlives this call.
  auto at_most = [](size_t bytes) {
    return [bytes](const std::string& line) { return line.size() <= bytes; };
  };
  // "Converting: " and " → " take 12 and 5 bytes, "…" 3 bytes per name.
  const std::string shortened = std::string(5, 'a') + "…" + std::string(5, 'a');
  // The limit is 12 + 5 + 26 = 43 bytes, and the uncut line would take 97. Each name keeps 10
  // letters and takes 5 + 3 + 5 = 13 bytes, which meets the limit exactly; one more letter in
  // either name would pass it.
  EXPECT_EQ(app::FittedText(WindowText::kConvertingStatus, WindowLanguage::kEnglish,
                            {NameValue(name), NameValue(name)}, "", at_most(12 + 5 + 2 * 13)),
            "Converting: " + shortened + " → " + shortened);
  // Words are never shortened; a line that fits is left whole.
  EXPECT_EQ(app::FittedText(WindowText::kSkippedStatus, WindowLanguage::kEnglish,
                            {name, NameValue("b.wav")}, "", at_most(1000)),
            "Skipped: " + name + " (b.wav)");
  // No line fits in 0 bytes, so the name shrinks to "…" alone and the line is returned although it
  // is still too long. The tail is kept whole.
  EXPECT_EQ(app::FittedText(WindowText::kStoppedStatus, WindowLanguage::kEnglish, {NameValue(name)},
                            " tail", at_most(0)),
            app::FilledText(WindowText::kStoppedStatus, WindowLanguage::kEnglish, {"…"}) + " tail");
}

// The window built in English, driven as a user drives it: every text it
// shows, in its controls and its boxes, is English.
class EnglishWindowTest : public app_test::ProgramTest {
 protected:
  EnglishWindowTest() : ProgramTest(WindowLanguage::kEnglish) {
    Window().Show();  // a drop reaches a window on the screen only
  }

  // Gives an empty string when no box was shown, so that a comparison fails with a message instead
  // of calling back() on an empty list.
  std::string LastBoxText() {
    return backend->Shown().empty() ? std::string() : backend->Shown().back().text;
  }

  // Every visible control's text and every box's caption and text that
  // holds a Japanese character (kana, kanji or a full-width form).
  std::vector<std::string> JapaneseTexts() {
    // Walks the text as UTF-8, one character at a time, and relies on it being well formed: each
    // step must land on a lead byte.
    auto japanese = [](const std::string& text) {
      for (size_t i = 0; i < text.size();) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass for ASCII below.
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The ranges looked for all lie where UTF-8 takes three bytes, so other lengths are
        // stepped over. The bound keeps a sequence cut off at the end from being read past it.
        if (length == 3 && i + 2 < text.size()) {
          // Joins the 4 + 6 + 6 payload bits. For "中", bytes E4 B8 AD, that is 0x4000 + 0xE00 +
          // 0x2D = 0x4E2D, inside the second range. "→" gives 0x2192 and is outside all three, so
          // English texts may use it.
          const unsigned code = (lead & 0x0Fu) << 12 |
                                (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
          if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ||
              (code >= 0xFF00 && code <= 0xFFEF))
            return true;
        }
        i += length;
      }
      return false;
    };
    // Each find is kept with the place it came from, so a comparison with an empty list prints
    // every offending text at once.
    std::vector<std::string> found;
    auto look = [&](const std::string& where, const std::string& text) {
      if (japanese(text)) found.push_back(where + ": " + text);
    };
    look("title", Window().Caption());
    for (const auto& control : Window().Controls()) {
      // Hidden controls are passed over, and so are those with PathEdit in their name, whose text
      // can't fail the check.
      if (!control->Visible() || control->Name().find("PathEdit") != std::string::npos) continue;
      look(control->Name(), control->Text());
      // Text() gives one string for the control, so the entries of a combo box's list are looked
      // at separately.
      if (auto* combo = dynamic_cast<platform::TComboBox*>(control.get()))
        for (const std::string& item : combo->Items()) look(control->Name() + " item", item);
    }
    // Covers the boxes still recorded: those shown before the last ClearShown are not seen here.
    for (const platform::ShownMessageBox& box : backend->Shown()) {
      look("box caption", box.caption);
      look("box", box.text);
    }
    return found;
  }

  testing_support::TempDir dir;
};

TEST_F(EnglishWindowTest, RefusedSettingsAreToldInEnglish) {
  struct Case {
    // A reference to the window's own control, so that typing into it changes what
    // ValidateSettings reads.
    platform::TEdit& edit;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {Window().TargetRateEdit, "0", "The sample rate fs is not a positive integer."},
      {Window().SumRangeEdit, "abc", "The sum range is not an integer."},
      {Window().AttenuationDbEdit, "49",
       "The stopband attenuation is not an integer of 50 or more."},
      {Window().PassbandRatioEdit, "1.5", "The passband is not between 0 and 1."},
      {Window().SincWindowBetaEdit, "60", "The window β is not between 0 and 50."},
      {Window().SincCutoffEdit, "x", "The cutoff (SINC) is not a number."},
  };
  for (const Case& c : cases) {
    // Kept to be typed back at the end of the round. Otherwise the bad value would still be there
    // in the next case, and its refusal could be the one reported.
    const std::string before = c.edit.Text();
    c.edit.UserType(c.value);
    // Drops the boxes shown so far, the start-up notice among them, so that the count below is of
    // this validation alone.
    backend->ClearShown();
    EXPECT_FALSE(Window().ValidateSettings()) << c.value;
    ASSERT_EQ(backend->Shown().size(), 1u) << c.value;
    EXPECT_EQ(backend->Shown()[0].caption, "Error");
    EXPECT_EQ(backend->Shown()[0].text, c.message);
    c.edit.UserType(before);
  }
  // The rate list's last item is the one for a typed rate; chosen, it is
  // no rate.
  const std::vector<std::string>& items = Window().RatePresetCombo.Items();
  // The index is counted from the end, so the list may grow without a change here. Choosing the
  // item puts its text into the rate edit, and that text is what gets refused.
  ASSERT_TRUE(Window().RatePresetCombo.UserSelect(static_cast<int>(items.size()) - 1));
  EXPECT_EQ(Window().TargetRateEdit.Text(), "Custom");
  backend->ClearShown();
  EXPECT_FALSE(Window().ValidateSettings());
  // Differs from the message for "0" above: "Custom" is no integer at all, while 0 is one but not
  // positive.
  EXPECT_EQ(LastBoxText(), "The sample rate fs is not an integer.");
  EXPECT_EQ(JapaneseTexts(), std::vector<std::string>{});
}

TEST_F(EnglishWindowTest, QualityPresetsAreChosenByTheirEnglishItems) {
  EXPECT_EQ(Window().QualityCombo.Items(), (std::vector<std::string>{"Standard", "High", "Best"}));
  EXPECT_EQ(Window().QualityCombo.Text(), "Standard");
  // Choosing an item writes its settings into the edits: item 2, "Best", gives 148 and 140. Going
  // back to item 0 shows that a later choice overwrites the earlier one.
  ASSERT_TRUE(Window().QualityCombo.UserSelect(2));
  EXPECT_EQ(Window().SumRangeEdit.Text(), "148");
  EXPECT_EQ(Window().AttenuationDbEdit.Text(), "140");
  ASSERT_TRUE(Window().QualityCombo.UserSelect(0));
  EXPECT_EQ(Window().SumRangeEdit.Text(), "500");
}

TEST_F(EnglishWindowTest, ThreadedFileLinesStatusLinesAndBoxesOfAWholeSessionAreEnglish) {
  const std::string take = dir.File("take1.wav");
  testing_support::WriteFile(
      take,
      testing_support::PcmWav(44100, 2, 16, testing_support::Tone(44100, 2, 4410, 1000.0, 1000.0)));
  EXPECT_EQ(JapaneseTexts(), std::vector<std::string>{}) << "at start";

  Inspect(take);
  EXPECT_EQ(Window().InputRateLabel.Text(), "Sample rate 44100 Hz");
  EXPECT_EQ(Window().InputChannelsLabel.Text(), "Stereo");
  EXPECT_EQ(Window().StatusLabel.Text(), "Read: take1.wav");

  Window().TargetRateEdit.UserType("48000");
  Window().ConvertButton.UserClick();
  // The click returns with the conversion still under way as far as the window shows. Its end
  // appears in the status line after RunUntilWorkersEnded.
  EXPECT_EQ(Window().StatusLabel.Text(), "Converting: take1.wav → take1_b.wav");
  EXPECT_EQ(JapaneseTexts(), std::vector<std::string>{}) << "converting";
  program->RunUntilWorkersEnded();
  // rfind from position 0 can match at the start or not at all, so this tests for a prefix; what
  // follows the bracket is left open.
  EXPECT_EQ(Window().StatusLabel.Text().rfind("Converted: take1_b.wav (", 0), 0u)
      << Window().StatusLabel.Text();

  // The first conversion left take1_b.wav behind, so the same request now ends as skipped.
  Convert();
  EXPECT_EQ(Window().StatusLabel.Text(), "Skipped: the output file exists (take1_b.wav)");

  // Asked whether to replace the output, and answered Cancel.
  Window().SkipExistingCheck.UserClick();
  // Nothing below takes this answer back, so boxes shown later in the test that ask the responder
  // get Cancel as well.
  backend->message_box_responder = [](const std::string&, const std::string&,
                                      platform::MessageButtons) {
    return platform::ModalResult::Cancel;
  };
  Convert();
  ASSERT_FALSE(backend->Shown().empty());
  EXPECT_EQ(backend->Shown().back().caption, "Confirm");
  EXPECT_EQ(backend->Shown().back().text,
            "The output file exists already. It will be deleted. OK?");
  EXPECT_EQ(Window().StatusLabel.Text(), "Skipped: the existing output was kept (take1_b.wav)");

  // A format the reader names but does not convert.
  const std::string ima = dir.File("ima.wav");
  // Needs sox: without it the command fails and the test ends here, rather than being skipped.
  ASSERT_EQ(testing_support::RunCommand("sox -n -r 44100 -c 2 -e ima-adpcm " +
                                        testing_support::Quote(ima) + " synth 0.1 sine 440"),
            0);
  Inspect(ima);
  // The same reason has to turn up in three places: the file's line, the status line and the box.
  EXPECT_EQ(Window().FileLineLabel.Text(), "× IMA ADPCM can't be converted");
  EXPECT_EQ(Window().StatusLabel.Text(), "Not read: ima.wav — IMA ADPCM can't be converted");
  EXPECT_EQ(LastBoxText(),
            "This file is not supported.\nIMA ADPCM can't be converted\nChoose a mono or stereo "
            "WAV file (PCM 8/16/24/32 bit, or 32/64 bit float).");

  // A folder, without and with the batch check box; one of its files
  // can't be opened as a WAV file.
  std::filesystem::create_directories(dir.Path() / "in");
  std::filesystem::copy_file(take, dir.File("in/a.wav"));
  // Four bytes of text, too short for a WAV header, make this the file counted as not supported.
  testing_support::WriteFile(dir.File("in/bad.wav"), {'n', 'o', 'p', 'e'});
  // The drop is accepted even though the folder is not converted; the refusal shows in the status
  // line.
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  EXPECT_EQ(Window().StatusLabel.Text(), "To convert a folder, check “Convert a folder”");
  Window().BatchRefusalBoxes = false;
  // Has to come before the second drop, which is otherwise answered like the first.
  Window().BatchDirectoryCheck.UserClick();
  ASSERT_TRUE(Window().UserDropFiles({dir.File("in")}));
  program->RunUntilWorkersEnded();
  // The two files in the folder account for the counts: a.wav is the one converted, bad.wav the
  // one not supported.
  EXPECT_EQ(Window().StatusLabel.Text(),
            "Folder converted: 1 converted, 0 skipped, 1 not supported, 0 failed");
  // This test does not clear the boxes itself, so the check goes over those gathered during the
  // session as well as the controls' present texts.
  EXPECT_EQ(JapaneseTexts(), std::vector<std::string>{}) << "after the batch";
}

}  // namespace
