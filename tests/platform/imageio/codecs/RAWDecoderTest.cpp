#include "platform/imageio/codecs/RAWDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform::codecs {
namespace {

using imagetest::fixture;
using imagetest::TemporaryDirectory;

// Cuts the file it is decoded from to nothing the moment the decoder has read the picture's
// header, as another process truncating it mid-decode would; counts the rows that still come.
class TruncatingSink final : public RowSink {
 public:
  explicit TruncatingSink(std::string path) : m_path(std::move(path)) {}
  uint32_t height = 0;
  uint32_t rows = 0;

  bool begin(uint32_t, uint32_t h, RowLayout) override {
    std::filesystem::resize_file(m_path, 0);
    height = h;
    return true;
  }
  void setICCProfile(Bytes) override {}
  void pushRow(const uint8_t*) override { ++rows; }

 private:
  std::string m_path;
};

// The preview's bytes are the decoder's own once it starts: the file shrinking under it changes
// nothing, where reading the file in place would fault on the bytes that went.
TEST(RAWDecoderTest, PreviewCutShortWhileItDecodesIsDecodedFromWhatWasRead) {
  TemporaryDirectory folder;
  const std::string path = folder.path("shrinking.dng");
  std::filesystem::copy_file(fixture("raw-orientation6.dng"), path);
  const RAWDecoder decoder(path, "com.adobe.raw-image");
  TruncatingSink sink(path);
  ASSERT_TRUE(decoder.decodeThumbnail(0, sink));
  EXPECT_EQ(sink.height, 96u);
  EXPECT_EQ(sink.rows, sink.height);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // Nothing is left to decode from now.
  TruncatingSink again(path);
  EXPECT_FALSE(decoder.decodeThumbnail(0, again));
}

}  // namespace
}  // namespace platform::codecs
