#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class NSCoding;
class NSKeyedUnarchiver;

// A class as keyed archives know it: its name, its superclass, whether it supports secure coding
// and, for classes of our own, how an object of it is made from an archive. The built-in value
// kinds (text, numbers, bytes, dates, arrays, dictionaries, null) have classes of their own; any
// other class is registered once, by name, and lives until the process ends. Safe from any thread.
class NSClass {
 public:
  enum class Kind { Root, String, Number, Data, Date, Array, Dictionary, Null, Coded };
  // Makes an object of a registered class from the unarchiver's current object: nothing when the
  // archive does not hold what the class needs (the unarchiver then reports it as corrupt unless
  // the decoder reported an error of its own with failWithError).
  using Decoder = std::function<std::shared_ptr<const NSCoding>(NSKeyedUnarchiver& coder)>;

  NSClass(const NSClass&) = delete;
  NSClass& operator=(const NSClass&) = delete;

  const std::string& name() const { return m_name; }
  Kind kind() const { return m_kind; }
  // Nothing for the root class, NSObject.
  const NSClass* superclass() const { return m_superclass; }
  bool supportsSecureCoding() const { return m_supportsSecureCoding; }
  // This class and its superclasses by name, most derived first, as archives list them.
  std::vector<std::string> classes() const;
  // Whether this is `other` or one of its subclasses.
  bool isSubclassOfClass(const NSClass& other) const;
  const Decoder& decoder() const { return m_decoder; }

  static const NSClass& NSObjectClass();
  static const NSClass& NSStringClass();
  static const NSClass& NSMutableStringClass();
  static const NSClass& NSNumberClass();
  static const NSClass& NSDataClass();
  static const NSClass& NSMutableDataClass();
  static const NSClass& NSDateClass();
  static const NSClass& NSArrayClass();
  static const NSClass& NSMutableArrayClass();
  static const NSClass& NSDictionaryClass();
  static const NSClass& NSMutableDictionaryClass();
  static const NSClass& NSNullClass();

  // Registers a class of our own under `name`, which no class may have yet (a programming error
  // otherwise), below `superclass` (NSObject when absent).
  static const NSClass& registerClass(std::string name,
                                      bool supportsSecureCoding,
                                      Decoder decoder,
                                      const NSClass* superclass = nullptr);
  // The class registered (or built in) under `name`, or nothing.
  static const NSClass* classNamed(std::string_view name);

 private:
  struct Registry;
  NSClass(std::string name,
          Kind kind,
          const NSClass* superclass,
          bool supportsSecureCoding,
          Decoder decoder);
  static Registry& registry();

  std::string m_name;
  Kind m_kind;
  const NSClass* m_superclass;
  bool m_supportsSecureCoding;
  Decoder m_decoder;
};

// Sets of classes are ordered by name, so that what is said about them reads the same every time.
struct NSClassNameOrder {
  bool operator()(const NSClass* a, const NSClass* b) const { return a->name() < b->name(); }
};
using NSClassSet = std::set<const NSClass*, NSClassNameOrder>;

}  // namespace platform
