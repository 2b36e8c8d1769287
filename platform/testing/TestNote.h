#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/CodedObject.h"
#include "platform/foundation/NSClass.h"
#include "platform/foundation/NSCoding.h"

namespace platform::testing {

// An archivable object of our own for tests of keyed archives: a title, a count and a link to
// another object. Two classes share it: "LXTestNote" supports secure coding, "LXPlainTestNote"
// does not. Decoding refuses a note whose title is not text.
class TestNote : public NSCoding {
 public:
  static const NSClass& secureClass();
  static const NSClass& plainClass();

  static std::shared_ptr<TestNote> make(const NSClass& noteClass,
                                        std::string title,
                                        int64_t count = 0,
                                        CodedObject next = {});

  const NSClass& classForCoder() const override { return *m_class; }
  void encodeWithCoder(NSKeyedArchiver& coder) const override;

  const std::string& title() const { return m_title; }
  int64_t count() const { return m_count; }
  const CodedObject& next() const { return m_next; }
  // Tests make cycles with it, and must break them again.
  void setNext(CodedObject next) { m_next = std::move(next); }

 private:
  TestNote(const NSClass& noteClass, std::string title, int64_t count, CodedObject next)
      : m_class(&noteClass), m_title(std::move(title)), m_count(count), m_next(std::move(next)) {}
  static std::shared_ptr<const NSCoding> decode(const NSClass& noteClass, NSKeyedUnarchiver& coder);

  const NSClass* m_class;
  std::string m_title;
  int64_t m_count;
  CodedObject m_next;
};

}  // namespace platform::testing
