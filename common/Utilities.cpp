/*
 * Turns objects into keyed archives and back, trying the current calls first and an older one when
 * no result comes. Both unarchiving entry points screen their bytes and then share one decoding
 * routine; archiving follows the same pattern by itself. In each path the first attempt's error is
 * logged, dropped if the second attempt succeeds, and then handed to the caller.
 */
#include "common/Utilities.h"

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSKeyedUnarchiver.h"
#include "platform/foundation/NSLog.h"

using platform::CodedObject;
using platform::NSErrorPtr;
using platform::NSKeyedArchiver;
using platform::NSKeyedUnarchiver;

namespace lumetra {

namespace {

void logFirstAttemptError(const char* helper, const NSErrorPtr& error) {
  if (error)
    platform::NSLog("%s: error = %@", helper, error->localizedDescription());
}

// Decodes `data` with the modern calls, then, when they produced nothing, with the legacy one.
CodedObject unarchive(const char* helper,
                      const platform::NSClassSet& classes,
                      bool requiresSecureCoding,
                      std::span<const uint8_t> data,
                      NSErrorPtr* error) {
  NSErrorPtr kept;
  CodedObject object;
  // Success is judged by the object, not by the error. In the branch without secure coding, kept
  // can hold only an error from opening the data, because the decode call is given no slot; a nil
  // root there logs nothing.
  if (requiresSecureCoding) {
    object = NSKeyedUnarchiver::unarchivedObjectOfClasses(classes, data, &kept);
  } else if (auto unarchiver = NSKeyedUnarchiver::initForReadingFromData(data, &kept)) {
    // An unarchiver made this way requires secure coding by default, so this must come before the
    // decode, or classes without it would be refused.
    unarchiver->setRequiresSecureCoding(false);
    object = unarchiver->decodeObjectForKey(platform::NSKeyedArchiveRootObjectKey);
  }
  // Logged before the fallback, which may clear the error.
  logFirstAttemptError(helper, kept);
  if (object.isNil()) {
    object = NSKeyedUnarchiver::unarchiveObjectWithData(data);
    // If the fallback fails too, the first attempt's error is kept, as this older call reports
    // none.
    if (!object.isNil())
      kept = nullptr;
  }
  // Written on success as well, so a stale error in the caller's variable is replaced by null.
  if (error)
    *error = kept;
  return object;
}

}  // namespace

CodedObject Utilities::unarchivedObjectOfClass(const platform::NSClass& objectClass,
                                               bool requiresSecureCoding,
                                               std::optional<std::span<const uint8_t>> data,
                                               NSErrorPtr* error) {
  // Returns before the slot is touched, so a caller reusing an error variable still sees its old
  // value.
  if (!data || data->empty())
    return {};
  return unarchive("+[Utilities unarchivedObjectOfClass:requiresSecureCoding:fromData:error:]",
                   {&objectClass}, requiresSecureCoding, *data, error);
}

CodedObject Utilities::unarchivedObjectOfClasses(
    const std::vector<const platform::NSClass*>& classes,
    bool requiresSecureCoding,
    std::optional<std::span<const uint8_t>> data,
    NSErrorPtr* error) {
  if (!data)
    return {};
  return unarchive("+[Utilities unarchivedObjectOfClasses:requiresSecureCoding:fromData:error:]",
                   platform::NSClassSet(classes.begin(), classes.end()), requiresSecureCoding,
                   *data, error);
}

std::optional<platform::Bytes> Utilities::archivedDataWithRootObject(const CodedObject& object,
                                                                     bool requiringSecureCoding,
                                                                     NSErrorPtr* error) {
  NSErrorPtr kept;
  std::optional<platform::Bytes> data =
      NSKeyedArchiver::archivedDataWithRootObject(object, requiringSecureCoding, &kept);
  logFirstAttemptError("+[Utilities archivedDataWithRootObject:requiringSecureCoding:error:]",
                       kept);
  if (!data) {
    // This overload takes no error slot, so when it also yields nothing, kept still describes the
    // first failure.
    data = NSKeyedArchiver::archivedDataWithRootObject(object);
    if (data)
      kept = nullptr;
  }
  if (error)
    *error = kept;
  return data;
}

}  // namespace lumetra
