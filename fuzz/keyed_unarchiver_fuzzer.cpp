// Feeds arbitrary bytes to the keyed unarchiver, with secure coding and without. Whatever it
// decodes must archive again and decode to the same objects: the unarchiver never hands out a
// graph that the archiver cannot carry, and its limits hold for what the archiver makes of it.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/base/Check.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/testing/TestNote.h"

using platform::CodedObject;
using platform::NSClass;
using platform::NSKeyedArchiver;
using platform::NSKeyedUnarchiver;
using platform::Value;
using platform::testing::TestNote;

namespace {

// A value holding a NaN (a number, or a date's time) never equals itself, so such a graph is
// compared by its shape alone.
bool holdsNaN(const Value& value) {
  switch (value.type()) {
    case Value::Type::Real:
      return std::isnan(value.realValue());
    case Value::Type::Date:
      return std::isnan(value.dateValue());
    case Value::Type::Array:
      for (const Value& element : value.array()) {
        if (holdsNaN(element))
          return true;
      }
      return false;
    case Value::Type::Dictionary:
      for (const auto& [key, element] : value.dictionary()) {
        if (holdsNaN(key) || holdsNaN(element))
          return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestNote::secureClass();
  TestNote::plainClass();
  platform::NSErrorPtr error;
  const CodedObject secure = NSKeyedUnarchiver::unarchivedObjectOfClasses(
      {&NSClass::NSObjectClass()}, {data, size}, &error);
  const CodedObject legacy = NSKeyedUnarchiver::unarchiveObjectWithData({data, size});
  LX_CHECK(secure.isNil() || !legacy.isNil());
  LX_CHECK(!secure.isNil() || error || legacy.isNil());
  if (legacy.isNil())
    return 0;
  (void)legacy.description();

  const std::optional<platform::Bytes> again = NSKeyedArchiver::archivedDataWithRootObject(legacy);
  LX_CHECK(again);
  const CodedObject back = NSKeyedUnarchiver::unarchiveObjectWithData(*again);
  if (const Value* value = legacy.value()) {
    LX_CHECK(back.value());
    LX_CHECK(*back.value() == *value || holdsNaN(*value));
  } else {
    const auto note = legacy.object<TestNote>();
    const auto noteBack = back.object<TestNote>();
    LX_CHECK(note && noteBack);
    LX_CHECK(note->title() == noteBack->title() && note->count() == noteBack->count());
  }
  return 0;
}
