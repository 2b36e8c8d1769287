/*
 * Keeps one process-wide registry of class descriptions by name, each linked to its superclass.
 * The registry fills itself with the built-in classes on first use, and registerClass adds coded
 * ones later. Since a name has a single object, classes are compared by address, and walking the
 * superclass links answers questions of ancestry.
 */
#include "platform/foundation/NSClass.h"

#include <map>
#include <mutex>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"

namespace platform {

// Classes are never removed, so a reference handed out stays good; the lock guards the map only.
struct NSClass::Registry {
  std::mutex lock;
  // The transparent std::less<> lets a string_view be looked up without building a string.
  std::map<std::string, std::unique_ptr<const NSClass>, std::less<>> classes;

  // Does not lock: the constructor runs before the registry is shared, and registerClass already
  // holds the lock.
  const NSClass& add(std::string name,
                     Kind kind,
                     const NSClass* superclass,
                     bool supportsSecureCoding,
                     Decoder decoder = {}) {
    std::unique_ptr<const NSClass> made(
        new NSClass(std::move(name), kind, superclass, supportsSecureCoding, std::move(decoder)));
    // Taken before the pointer moves into the map; the object itself stays where it is on the
    // heap.
    const NSClass& added = *made;
    const bool inserted = classes.emplace(added.name(), std::move(made)).second;
    // A name can be registered only once: emplace keeps an existing entry and answers false.
    LX_CHECK(inserted);
    return added;
  }

  // Superclasses come before their subclasses, which need their address. They are passed directly,
  // because calling NSObjectClass() here would enter registry() again while its static is still
  // being built.
  Registry() {
    const NSClass& object = add("NSObject", Kind::Root, nullptr, false);
    const NSClass& string = add("NSString", Kind::String, &object, true);
    add("NSMutableString", Kind::String, &string, true);
    add("NSNumber", Kind::Number, &object, true);
    const NSClass& data = add("NSData", Kind::Data, &object, true);
    add("NSMutableData", Kind::Data, &data, true);
    add("NSDate", Kind::Date, &object, true);
    const NSClass& array = add("NSArray", Kind::Array, &object, true);
    add("NSMutableArray", Kind::Array, &array, true);
    const NSClass& dictionary = add("NSDictionary", Kind::Dictionary, &object, true);
    add("NSMutableDictionary", Kind::Dictionary, &dictionary, true);
    add("NSNull", Kind::Null, &object, true);
  }

  // The name must be one added by the constructor, since the search result is used without a test
  // for absence.
  const NSClass& builtIn(std::string_view name) {
    std::lock_guard hold(lock);
    return *classes.find(name)->second;
  }
};

NSClass::NSClass(std::string name,
                 Kind kind,
                 const NSClass* superclass,
                 bool supportsSecureCoding,
                 Decoder decoder)
    : m_name(std::move(name)),
      m_kind(kind),
      m_superclass(superclass),
      m_supportsSecureCoding(supportsSecureCoding),
      m_decoder(std::move(decoder)) {}

NSClass::Registry& NSClass::registry() {
  static NoDestructor<Registry> registry;
  return *registry;
}

// Lists the class itself first and the root last: NSMutableString gives NSMutableString, NSString,
// NSObject.
std::vector<std::string> NSClass::classes() const {
  std::vector<std::string> chain;
  for (const NSClass* c = this; c; c = c->m_superclass)
    chain.push_back(c->m_name);
  return chain;
}

// A class counts as a subclass of itself.
bool NSClass::isSubclassOfClass(const NSClass& other) const {
  for (const NSClass* c = this; c; c = c->m_superclass) {
    if (c == &other)
      return true;
  }
  return false;
}

// Defines one accessor per built-in class; the static reference means the locked lookup happens
// only on the first call.
#define LX_BUILT_IN_CLASS(name)                                \
  const NSClass& NSClass::name##Class() {                      \
    static const NSClass& builtIn = registry().builtIn(#name); \
    return builtIn;                                            \
  }
LX_BUILT_IN_CLASS(NSObject)
LX_BUILT_IN_CLASS(NSString)
LX_BUILT_IN_CLASS(NSMutableString)
LX_BUILT_IN_CLASS(NSNumber)
LX_BUILT_IN_CLASS(NSData)
LX_BUILT_IN_CLASS(NSMutableData)
LX_BUILT_IN_CLASS(NSDate)
LX_BUILT_IN_CLASS(NSArray)
LX_BUILT_IN_CLASS(NSMutableArray)
LX_BUILT_IN_CLASS(NSDictionary)
LX_BUILT_IN_CLASS(NSMutableDictionary)
LX_BUILT_IN_CLASS(NSNull)
#undef LX_BUILT_IN_CLASS

const NSClass& NSClass::registerClass(std::string name,
                                      bool supportsSecureCoding,
                                      Decoder decoder,
                                      const NSClass* superclass) {
  LX_CHECK(decoder);
  // The first call of NSObjectClass() takes the same non-recursive lock, so calling it with the
  // lock held would deadlock.
  const NSClass& parent = superclass ? *superclass : NSObjectClass();  // before taking the lock
  Registry& classes = registry();
  std::lock_guard hold(classes.lock);
  return classes.add(std::move(name), Kind::Coded, &parent, supportsSecureCoding,
                     std::move(decoder));
}

// Answers null for an unknown name; the match is exact, including case.
const NSClass* NSClass::classNamed(std::string_view name) {
  Registry& classes = registry();
  std::lock_guard hold(classes.lock);
  const auto found = classes.classes.find(name);
  return found == classes.classes.end() ? nullptr : found->second.get();
}

}  // namespace platform
