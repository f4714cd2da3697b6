// The window's language, chosen from the locale as the C library chooses it,
// and its texts: every role has one in each language, and the window shows
// the texts of the language it was built in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/Program.h"
#include "app/WindowTexts.h"
#include "platform/Application.h"
#include "platform/Headless.h"

namespace {

using app::WindowLanguage;
using app::WindowText;

// Sets LC_ALL, LC_MESSAGES and LANG for its lifetime; restores them after.
class Locale {
 public:
  Locale(const char* lc_all, const char* lc_messages, const char* lang) {
    Set("LC_ALL", lc_all);
    Set("LC_MESSAGES", lc_messages);
    Set("LANG", lang);
  }
  ~Locale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

 private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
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
    Locale locale(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(app::WindowLanguageFromEnvironment(), c.expected)
        << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
        << " LC_MESSAGES=" << (c.lc_messages ? c.lc_messages : "(unset)")
        << " LANG=" << (c.lang ? c.lang : "(unset)");
  }
}

TEST(WindowTextsTest, EveryRoleHasATextInEachLanguage) {
  for (int i = 0; i < static_cast<int>(WindowText::kCount); ++i) {
    const auto role = static_cast<WindowText>(i);
    EXPECT_FALSE(app::Text(role, WindowLanguage::kJapanese).empty()) << i;
    EXPECT_FALSE(app::Text(role, WindowLanguage::kEnglish).empty()) << i;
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
    auto* backend = owned.get();
    platform::TApplication application(std::move(owned));
    app::Program program(application, c.language);
    app::MainWindow& window = program.Window();
    EXPECT_EQ(window.ReadButton.Text(), c.read_button);
    EXPECT_EQ(window.StopButton.Text(), c.stop_button);
    EXPECT_EQ(window.Caption(), app::Text(WindowText::kTitle, c.language));
    EXPECT_EQ(window.StatusLabel.Text(), app::Text(WindowText::kIdleStatus, c.language));
    EXPECT_EQ(program.Response().Caption(), c.response_caption);
    EXPECT_EQ(program.Response().CloseButton.Text(), c.response_close);
    ASSERT_EQ(backend->Shown().size(), 1u);
    EXPECT_EQ(backend->Shown()[0].caption, c.notice_caption);
    EXPECT_EQ(backend->Shown()[0].text, app::Text(WindowText::kNoticeText, c.language));
  }
}

}  // namespace
