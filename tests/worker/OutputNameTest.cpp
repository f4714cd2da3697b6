// The proposed output name: the input's file name with its extension
// replaced, beside the input.
#include <gtest/gtest.h>

#include "worker/OutputName.h"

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
    EXPECT_EQ(worker::ProposedOutputName(r.input, r.suffix), r.expected) << r.input;
}

}  // namespace
