// The schedule of the fast SINC engine's sums: every output frame of a call
// goes to exactly one work item (or is copied, on an input frame), and the
// kinds of items a shape calls for do take part.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "resampling/SincSchedule.h"

namespace {

using namespace engine;

struct ScheduleCase {
  const char* name;
  int channels;
  int32_t source_rate_hz, target_rate_hz, taps_per_side;
  int32_t table_speed;  // 0: the general path
  size_t budget_bytes;
  std::set<SumItemKind> kinds;  // kinds that must take part
  bool input_frames;            // some frames are copied from input frames
};

// Times each frame of the call is summed or copied.
std::vector<int> Coverage(const SincSchedule& schedule, const SincShape& shape, int64_t count) {
  std::vector<int> seen(static_cast<size_t>(count), 0);
  auto note = [&](int64_t frame) {
    ASSERT_GE(frame, 0);
    ASSERT_LT(frame, count);
    ++seen[static_cast<size_t>(frame)];
  };
  for (const SumItem& item : schedule.Items()) {
    switch (item.kind) {
      case SumItemKind::FramesOnRow:
      case SumItemKind::PairsOnRow:
        for (int32_t k = 0; k < item.count; ++k) note(schedule.SortedFrame(item.first + k));
        break;
      case SumItemKind::ClippedFrame:
      case SumItemKind::ReferenceFrame: note(item.first); break;
      case SumItemKind::Tile:
        for (int32_t r = 0; r < item.count; ++r)
          for (int k = 0; k < 2 * kRowsPairsPairs; ++k)
            note(item.first + r + k * shape.PeriodFrames());
        break;
      case SumItemKind::PairsOnOwnRows:
        for (int32_t q = 0; q < item.count; ++q) {
          const OwnRowsPair& p = schedule.OwnRowsPairAt(item.first + q);
          note(p.first_frame);
          if (p.second_frame) note(*p.second_frame);
        }
        break;
    }
  }
  for (const int32_t frame : schedule.InputFrames()) note(frame);
  return seen;
}

TEST(SincScheduleTest, EveryFrameGoesToExactlyOneItem) {
  using K = SumItemKind;
  const ScheduleCase cases[] = {
      {"up stereo",
       2,
       44100,
       48000,
       20,
       0,
       64 << 20,
       {K::Tile, K::PairsOnOwnRows, K::ClippedFrame},
       false},
      {"down stereo", 2, 48000, 44100, 20, 0, 64 << 20, {K::Tile, K::ClippedFrame}, false},
      {"up mono", 1, 44100, 48000, 7, 0, 64 << 20, {K::FramesOnRow, K::ClippedFrame}, false},
      {"equal rates", 2, 44100, 44100, 1, 0, 64 << 20, {K::PairsOnRow}, false},
      {"over budget", 2, 44100, 48000, 20, 0, 1000, {K::ReferenceFrame}, false},
      {"table 2x", 2, 44100, 88200, 9, 2, 64 << 20, {K::PairsOnRow, K::ClippedFrame}, true},
      {"table 4x mono", 1, 44100, 176400, 9, 4, 64 << 20, {K::FramesOnRow}, true},
  };
  for (const ScheduleCase& c : cases) {
    SincShape shape(c.channels, c.source_rate_hz, c.target_rate_hz, c.taps_per_side);
    WeightRows rows(shape, c.budget_bytes);
    if (c.table_speed > 0) {
      shape.UseTablePath(c.table_speed);
      rows.Clear();
      for (int32_t phase = 1; phase < c.table_speed; ++phase) rows.Add(WeightRow{});
    }
    const int64_t input_frames = 5000;
    const std::vector<double> data(static_cast<size_t>(input_frames * c.channels));
    FrameWindow window;
    window.data = data;
    window.channels = c.channels;
    window.last_index = input_frames - 1;
    const int64_t count = input_frames * c.target_rate_hz / c.source_rate_hz;
    // The first call makes the rows (the tiles found after the keys), the
    // second finds them made (the tiles found with the keys, on the pool).
    SincSchedule schedule(shape);
    for (int call = 0; call < 2; ++call) {
      schedule.BeginKeys(0, count, window.last_index, rows);
      for (int64_t p = 0; p < schedule.KeyPieces(); ++p) schedule.FindKeys(p, rows);
      schedule.FinishRows(rows);
      schedule.MakeItems(rows, window);
      const std::vector<int> seen = Coverage(schedule, shape, count);
      int64_t wrong = 0;
      for (const int times : seen)
        if (times != 1) ++wrong;
      EXPECT_EQ(wrong, 0) << c.name << " call " << call;
      std::set<SumItemKind> kinds;
      for (const SumItem& item : schedule.Items()) kinds.insert(item.kind);
      for (const SumItemKind kind : c.kinds)
        EXPECT_TRUE(kinds.count(kind)) << c.name << " kind " << static_cast<int>(kind);
      EXPECT_EQ(!schedule.InputFrames().empty(), c.input_frames) << c.name;
    }
  }
}

}  // namespace
