#include "platform/imageio/codecs/ThreadedRowSink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::codecs {
namespace {

// Records what it is handed and on which thread.
class RecordingSink final : public RowSink {
 public:
  bool refuse = false;
  uint32_t width = 0;
  std::vector<std::vector<uint8_t>> rows;
  Bytes profile;
  size_t rowsBeforeProfile = SIZE_MAX;
  std::thread::id rowThread;

  bool begin(uint32_t w, uint32_t, RowLayout) override {
    width = w;
    return !refuse;
  }
  void setICCProfile(Bytes bytes) override {
    profile = std::move(bytes);
    rowsBeforeProfile = rows.size();
  }
  void pushRow(const uint8_t* row) override {
    rowThread = std::this_thread::get_id();
    rows.emplace_back(row, row + width * 3);
  }
};

// Every row reaches the target intact and in order, off the decoding thread, whatever the
// height's relation to the batches; the profile arrives where it was set among the rows.
TEST(ThreadedRowSinkTest, DeliversEveryRowInOrder) {
  for (const uint32_t height : {1u, 16u, 17u, 100u}) {
    SCOPED_TRACE(height);
    RecordingSink target;
    std::vector<std::vector<uint8_t>> sent;
    {
      ThreadedRowSink sink(target);
      ASSERT_TRUE(sink.begin(5, height, RowLayout::RGB));
      for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row(15);
        for (size_t i = 0; i < row.size(); ++i)
          row[i] = uint8_t(y * 7 + i);
        if (y == height / 2)
          sink.setICCProfile(Bytes{1, 2, 3});
        sink.pushRow(row.data());
        row.assign(row.size(), 0xEE);  // the decoder reuses its buffer at once
        sent.emplace_back(15);
        for (size_t i = 0; i < 15; ++i)
          sent.back()[i] = uint8_t(y * 7 + i);
      }
      sink.pushRow(sent.front().data());  // past the height: dropped
      sink.finish();
      EXPECT_NE(target.rowThread, std::this_thread::get_id());
    }
    EXPECT_EQ(target.rows, sent);
    EXPECT_EQ(target.profile, (Bytes{1, 2, 3}));
    EXPECT_EQ(target.rowsBeforeProfile, height / 2);
  }
}

// A decode that fails part way still hands over what it pushed, and finish() returns.
TEST(ThreadedRowSinkTest, FinishDeliversARowsShortPicture) {
  RecordingSink target;
  ThreadedRowSink sink(target);
  ASSERT_TRUE(sink.begin(2, 1000, RowLayout::RGB));
  const uint8_t row[6] = {9, 8, 7, 6, 5, 4};
  for (int y = 0; y < 37; ++y)
    sink.pushRow(row);
  sink.finish();
  ASSERT_EQ(target.rows.size(), 37u);
  EXPECT_EQ(target.rows.back(), std::vector<uint8_t>(row, row + 6));
}

TEST(ThreadedRowSinkTest, ARefusedBeginIsRefusedAndNothingRuns) {
  RecordingSink target;
  target.refuse = true;
  ThreadedRowSink sink(target);
  EXPECT_FALSE(sink.begin(4, 4, RowLayout::RGB));
  const uint8_t row[12] = {};
  sink.pushRow(row);
  sink.finish();
  EXPECT_TRUE(target.rows.empty());
}

}  // namespace
}  // namespace platform::codecs
