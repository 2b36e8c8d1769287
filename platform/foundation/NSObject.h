#pragma once

#include <any>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The root of the platform's object classes: a class name, the generic description, and values
// that code outside the class attaches to one object under a key of its own.
class NSObject {
 public:
  virtual ~NSObject() = default;

  // The name of the object's dynamic class, without its namespace ("UIScrollView").
  std::string className() const;

  // "<ClassName: 0x…>": the dynamic class name and the object's address.
  virtual std::string description() const;

  // Attaches `value` under `key` (the address of something private to the caller, so that no two
  // callers share a key), held strongly by this object; an empty `value` removes the entry. The
  // values live inside the object and die with it, so an object later made at the same address
  // starts without any. Not atomic: the object's own queue only.
  void setAssociatedObject(const void* key, std::any value);
  // The value under `key`, or nullptr when there is none.
  const std::any* associatedObject(const void* key) const;

 private:
  // Few objects carry any, and those one or two: a list beats a map.
  std::vector<std::pair<const void*, std::any>> m_associatedObjects;
};

}  // namespace platform
