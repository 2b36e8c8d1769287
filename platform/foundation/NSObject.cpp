/*
 * Derives an object's printable name from its run-time type and keeps attached values in a list
 * searched by key address. Changing and reading the list use the same linear search, so a key has
 * at most one entry.
 */
#include "platform/foundation/NSObject.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/foundation/NSString+Format.h"

namespace platform {

namespace {

// "platform::UIScrollView" → "UIScrollView"; a template's arguments keep their own qualifiers.
std::string unqualified(const std::string& name) {
  // The backward search starts at the first "<", so "platform::Box<platform::Item>" gives
  // "Box<platform::Item>".
  const size_t arguments = name.find('<');
  const size_t separator = name.rfind("::", arguments);
  return separator == std::string::npos ? name : name.substr(separator + 2);
}

}  // namespace

std::string NSObject::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler returns a malloc'd buffer, which must go to free and not delete; on failure the
  // mangled name is used instead.
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return unqualified(status == 0 && demangled ? demangled.get() : mangled);
}

std::string NSObject::description() const {
  return stringWithFormat("<%@: %p>", className(), static_cast<const void*>(this));
}

void NSObject::setAssociatedObject(const void* key, std::any value) {
  const auto entry = std::find_if(m_associatedObjects.begin(), m_associatedObjects.end(),
                                  [key](const auto& pair) { return pair.first == key; });
  if (!value.has_value()) {
    if (entry != m_associatedObjects.end())
      m_associatedObjects.erase(entry);
    return;
  }
  if (entry != m_associatedObjects.end())
    entry->second = std::move(value);
  else
    m_associatedObjects.emplace_back(key, std::move(value));
}

const std::any* NSObject::associatedObject(const void* key) const {
  const auto entry = std::find_if(m_associatedObjects.begin(), m_associatedObjects.end(),
                                  [key](const auto& pair) { return pair.first == key; });
  // The pointer leads into the vector, so adding or removing an entry may leave it dangling.
  return entry == m_associatedObjects.end() ? nullptr : &entry->second;
}

}  // namespace platform
