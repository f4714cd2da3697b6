// The proposed output name: the input's file name with its extension
// replaced, beside the input; and which inputs of a batch are others' outputs.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "jobs/JobReporter.h"
#include "jobs/OutputName.h"

namespace {

TEST(ProposedOutputName, ReplacesTheExtensionOfTheFileNameOnly) {
  struct Row {
    const char* input;
    const char* suffix;
    const char* expected;
  };
  const Row rows[] = {
      {"/d/x.wav", "_b", "/d/x_b.wav"},
      {"/d/take1.WAV", "_48k", "/d/take1_48k.wav"},
      {"/d/x.wav", "", "/d/x.wav"},  // an empty suffix proposes the input itself
      // No extension: the whole name is the stem, never a cut into the folder.
      {"dir/sub/ab", "_b", "dir/sub/ab_b.wav"},
      {"dir/sub/take1", "_b", "dir/sub/take1_b.wav"},
      {"dir/sub/x.WAV", "_b", "dir/sub/x_b.wav"},
      {"dir/sub/.wav", "_b", "dir/sub/_b.wav"},
      {"dir.d/take1", "_b", "dir.d/take1_b.wav"},  // a "." in a folder is no extension
      {"/d/take.1.aiff", "_b", "/d/take.1_b.wav"},
      {".wav", "_b", "_b.wav"},
      {"ab", "_b", "ab_b.wav"},
      {"", "_b", "_b.wav"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(engine::ProposedOutputName(r.input, r.suffix), r.expected) << r.input;
}

// An entry is another's output when it is the output beside that entry's
// input or the one the batch writes for it; never its own (an empty
// suffix), and the first such entry is named.
TEST(OutputsOfOtherEntries, NamesTheEntryAnInputIsTheOutputOf) {
  using engine::BatchEntry;
  struct Case {
    const char* what;
    std::vector<BatchEntry> entries;
    const char* suffix;
    std::vector<std::optional<size_t>> expected;
  };
  const Case cases[] = {
      {"beside its input, in either order",
       {{"/s/take1_b.wav", "/o/take1_b_b.wav"}, {"/s/take1.wav", "/o/take1_b.wav"}},
       "_b",
       {1, std::nullopt}},
      {"where the batch writes it",
       {{"/s/a.wav", "/s/out/a_b.wav"}, {"/s/out/a_b.wav", "/s/out/a_b_b.wav"}},
       "_b",
       {std::nullopt, 0}},
      {"a chain: each the output of the one before",
       {{"/s/a.wav", "/s/a_b.wav"}, {"/s/a_b.wav", "/s/a_b_b.wav"}, {"/s/a_b_b.wav", "/s/x.wav"}},
       "_b",
       {std::nullopt, 0, 1}},
      {"an empty suffix: no entry is its own output",
       {{"/s/a.wav", "/s/a.wav"}, {"/s/b.wav", "/s/b.wav"}},
       "",
       {std::nullopt, std::nullopt}},
      {"another suffix's name is no output",
       {{"/s/a.wav", "/s/a_48k.wav"}, {"/s/a_b.wav", "/s/a_b_48k.wav"}},
       "_48k",
       {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(engine::OutputsOfOtherEntries(c.entries, c.suffix), c.expected);
  }
}

}  // namespace
