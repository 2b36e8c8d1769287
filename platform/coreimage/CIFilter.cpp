/*
 * Keeps a filter's inputs as pairs of a name and a pointer to the variable that holds the value.
 * Subclasses bind these with bindInput, and access by key then goes through the pointer, so a
 * value that is set appears directly in the bound variable.
 */
#include "platform/coreimage/CIFilter.h"

#include "platform/base/Check.h"

namespace platform {

void CIFilter::setValue(CIFilterValue value, const std::string& key) {
  CIFilterValue* slot = slotForKey(key);
  LX_CHECK(slot != nullptr);
  *slot = std::move(value);
}

const CIFilterValue& CIFilter::valueForKey(const std::string& key) const {
  const CIFilterValue* slot = slotForKey(key);
  LX_CHECK(slot != nullptr);
  return *slot;
}

std::vector<std::string> CIFilter::inputKeys() const {
  std::vector<std::string> keys;
  keys.reserve(m_inputs.size());
  for (const auto& [key, slot] : m_inputs)
    keys.push_back(key);
  return keys;
}

// An input without a dictionary in attributes(), or whose default is null, keeps the value it has.
void CIFilter::setDefaults() {
  const ValueDictionary all = attributes();
  for (const auto& [key, slot] : m_inputs) {
    const auto entry = all.find(Value(key));
    if (entry == all.end() || !entry->second.isDictionary())
      continue;
    const Value& defaultValue = entry->second[Value(kCIAttributeDefault)];
    if (!defaultValue.isNull())
      *slot = defaultValue;
  }
}

void CIFilter::bindInput(std::string key, CIFilterValue* slot) {
  // A second slot under the same name could not be reached, since slotForKey stops at the first
  // match.
  LX_CHECK(slot != nullptr && slotForKey(key) == nullptr);
  m_inputs.emplace_back(std::move(key), slot);
}

CIFilterValue* CIFilter::slotForKey(const std::string& key) const {
  for (const auto& [name, slot] : m_inputs) {
    if (name == key)
      return slot;
  }
  return nullptr;
}

}  // namespace platform
