// Feeds arbitrary text to the string-table reader. Whatever it accepts holds only the entries a
// compiled catalog would: non-empty keys and texts, valid UTF-8 like the text they came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/foundation/NSString+Unicode.h"
#include "platform/foundation/StringTable.h"

using platform::StringTable;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::NSErrorPtr error;
  const auto table = StringTable::parse(text, "fuzz.po", &error);
  LX_CHECK(table || error);
  if (!table)
    return 0;
  for (const auto& [key, value] : table->entries()) {
    LX_CHECK(!key.empty() && !value.empty());
    LX_CHECK(platform::isValidUTF8(key) && platform::isValidUTF8(value));
    LX_CHECK(table->textForKey(key) == &value);
  }
  return 0;
}
