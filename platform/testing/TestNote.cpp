/*
 * Registers two archive classes over one C++ type and converts notes to and from keyed archives.
 * An unarchiver reaches decode through the function registered with each class, which passes its
 * own class along so that a decoded note archives under the same name again.
 */
#include "platform/testing/TestNote.h"

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"

namespace platform::testing {

const NSClass& TestNote::secureClass() {
  // The function-local static registers the class once, on first use, even with several threads.
  static const NSClass& noteClass = NSClass::registerClass(
      "LXTestNote", true, [](NSKeyedUnarchiver& coder) { return decode(secureClass(), coder); });
  return noteClass;
}

const NSClass& TestNote::plainClass() {
  static const NSClass& noteClass =
      NSClass::registerClass("LXPlainTestNote", false,
                             [](NSKeyedUnarchiver& coder) { return decode(plainClass(), coder); });
  return noteClass;
}

std::shared_ptr<TestNote> TestNote::make(const NSClass& noteClass,
                                         std::string title,
                                         int64_t count,
                                         CodedObject next) {
  return std::shared_ptr<TestNote>(
      new TestNote(noteClass, std::move(title), count, std::move(next)));
}

// The keys and kinds of value here must match those read in decode.
void TestNote::encodeWithCoder(NSKeyedArchiver& coder) const {
  coder.encodeObject(Value(m_title), "title");
  coder.encodeInteger(m_count, "count");
  coder.encodeObject(m_next, "next");
}

std::shared_ptr<const NSCoding> TestNote::decode(const NSClass& noteClass,
                                                 NSKeyedUnarchiver& coder) {
  const CodedObject title = coder.decodeObjectOfClassForKey(NSClass::NSStringClass(), "title");
  const int64_t count = coder.decodeIntegerForKey("count");
  CodedObject next = coder.decodeObjectForKey("next");
  // The error is checked once, after all three reads. A missing title and one that is not a string
  // are both refused, while the count and link are taken as they come.
  if (coder.error() || !title.value() || !title.value()->isString())
    return nullptr;
  return make(noteClass, title.value()->string(), count, std::move(next));
}

}  // namespace platform::testing
