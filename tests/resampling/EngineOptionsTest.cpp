// The engine switches as the front ends pass them down.
#include <gtest/gtest.h>

#include "resampling/EngineOptions.h"

namespace {

using engine::EngineOptions;
using engine::EngineOptionsFromSwitches;

TEST(EngineOptionsTest, PlainKernelsOnlyForOne) {
  struct Case {
    const char* text;
    bool plain;
  };
  // Only the exact text "1" turns the plain kernels on: "1 " with a trailing space stays false, as
  // do null and the empty string.
  const Case cases[] = {{nullptr, false}, {"1", true},    {"0", false},
                        {"", false},      {"yes", false}, {"1 ", false}};
  for (const Case& c : cases) {
    // Null stands for an unset switch; the label tells its failure apart from the empty string's.
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(EngineOptionsFromSwitches(c.text, nullptr).plain_kernels, c.plain);
  }
}

TEST(EngineOptionsTest, ThreadsFromAWholePositiveNumberAtMostTheLimit) {
  struct Case {
    const char* text;
    int32_t threads;
  };
  // A number over the limit is clamped, so "5000" gives kMostEngineThreads, but text that is not
  // wholly a positive number falls back to kAllProcessors: "4x" does not count as 4.
  const Case cases[] = {
      {nullptr, EngineOptions::kAllProcessors},
      {"4", 4},
      {"1", 1},
      {"1024", 1024},
      {"5000", engine::kMostEngineThreads},
      {"0", EngineOptions::kAllProcessors},
      {"-3", EngineOptions::kAllProcessors},
      {"", EngineOptions::kAllProcessors},
      {"4x", EngineOptions::kAllProcessors},
      {"two", EngineOptions::kAllProcessors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    const EngineOptions options = EngineOptionsFromSwitches(nullptr, c.text);
    EXPECT_EQ(options.threads, c.threads);
    // The text "1" sets plain_kernels only as the first argument; as the thread count it must
    // leave it false.
    EXPECT_FALSE(options.plain_kernels);
  }
}

TEST(EngineOptionsTest, FlightFromItsTwoNamesElseTheEnginesChoice) {
  struct Case {
    const char* text;
    engine::SincFlight flight;
  };
  // Names match case-sensitively, so "Blocks" falls back to Auto.
  const Case cases[] = {
      {nullptr, engine::SincFlight::Auto},    {"blocks", engine::SincFlight::Blocks},
      {"ranges", engine::SincFlight::Ranges}, {"Blocks", engine::SincFlight::Auto},
      {"", engine::SincFlight::Auto},         {"auto", engine::SincFlight::Auto}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(EngineOptionsFromSwitches(nullptr, nullptr, c.text).flight, c.flight);
  }
}

}  // namespace
