#include "platform/imageio/codecs/HEIFLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSLog.h"

namespace platform::codecs {
namespace {

using Cause = DecoderUnavailability::Cause;

constexpr const char* kMissingLibrariesVariable = "LUMETRA_MISSING_LIBRARIES";

// The names in LUMETRA_MISSING_LIBRARIES.
std::vector<std::string> missingFromEnvironment() {
  std::vector<std::string> names;
  const char* value = std::getenv(kMissingLibrariesVariable);
  std::string_view rest = value ? value : "";
  while (!rest.empty()) {
    const size_t end = std::min(rest.find_first_of(": \t"), rest.size());
    if (end > 0)
      names.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return names;
}

// Handles stay open for the life of the process: decoded images and the registered decoder
// plugin point into the libraries.
void* openLibrary(const char* soname,
                  const std::vector<std::string>& missing,
                  std::optional<DecoderUnavailability>& failure) {
  if (std::find(missing.begin(), missing.end(), soname) != missing.end()) {
    NSLog("Cannot load %@: %@ names it", soname, kMissingLibrariesVariable);
    if (!failure)
      failure = DecoderUnavailability{soname, Cause::NotInstalled};
    return nullptr;
  }
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = ::dlerror();
    NSLog("Cannot load %@: %@", soname, message);
    if (!failure)
      failure = HEIFLibrary::unavailabilityFromLoaderMessage(soname, message);
  }
  return handle;
}

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    NSLog("The HEIF libraries have no %@", name);
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

// One answer of the loading: the functions, or why they are not there.
struct Loading {
  HEIFLibrary library;
  std::optional<DecoderUnavailability> unavailability;
};

// Every answer stays for the life of the process: code that took the functions from one may
// still be calling them when a test loads again.
struct Loadings {
  std::mutex lock;
  std::list<Loading> all;  // guarded by lock
  std::atomic<const Loading*> current{nullptr};
};

Loadings& loadings() {
  static NoDestructor<Loadings> made;
  return *made;
}

void loadAgain(const std::vector<std::string>& missing) {
  Loadings& all = loadings();
  const std::lock_guard lock(all.lock);
  Loading& loading = all.all.emplace_back();
  loading.unavailability = loading.library.load(missing);
  all.current.store(&loading, std::memory_order_release);
}

const Loading& current() {
  static std::once_flag once;
  std::call_once(once, [] { loadAgain(missingFromEnvironment()); });
  return *loadings().current.load(std::memory_order_acquire);
}

}  // namespace

// A library the loader could not find, `soname` or one that `soname` needs, it names bare in
// front, and its message ends with the words of ENOENT, in the language the loader speaks, which
// is also strerror's.
DecoderUnavailability HEIFLibrary::unavailabilityFromLoaderMessage(const char* soname,
                                                                   const char* message) {
  const std::string_view text = message ? message : "";
  const size_t colon = text.find(": ");
  char buffer[128];
  const std::string notFound = std::string(": ") + strerror_r(ENOENT, buffer, sizeof buffer);
  if (colon != std::string_view::npos && colon > 0 &&
      text.substr(0, colon).find('/') == std::string_view::npos && text.size() > notFound.size() &&
      text.substr(text.size() - notFound.size()) == notFound)
    return {std::string(text.substr(0, colon)), Cause::NotInstalled};
  return {soname, Cause::CannotBeLoaded};
}

std::optional<DecoderUnavailability> HEIFLibrary::load(const std::vector<std::string>& missing) {
  std::optional<DecoderUnavailability> failure;
  void* heif = openLibrary(kHEIFName, missing, failure);
  void* de265 = openLibrary(kDE265Name, missing, failure);
  if (failure)
    return failure;
  // A library without one of the functions is older than the one the decoder was written for.
  const auto tooOld = [&failure](const char* soname) {
    if (!failure)
      failure = DecoderUnavailability{soname, Cause::TooOld};
  };
#define LX_RESOLVE_HEIF(name)      \
  if (!resolve(heif, #name, name)) \
    tooOld(kHEIFName);
#define LX_RESOLVE_DE265(name)      \
  if (!resolve(de265, #name, name)) \
    tooOld(kDE265Name);
  LX_HEIF_FUNCTIONS(LX_RESOLVE_HEIF)
  LX_DE265_FUNCTIONS(LX_RESOLVE_DE265)
#undef LX_RESOLVE_HEIF
#undef LX_RESOLVE_DE265
  return failure;
}

const HEIFLibrary* HEIFLibrary::get() {
  const Loading& loading = current();
  return loading.unavailability ? nullptr : &loading.library;
}

const HEIFLibrary& HEIFLibrary::loaded() {
  const HEIFLibrary* library = get();
  LX_CHECK(library);
  return *library;
}

std::optional<DecoderUnavailability> HEIFLibrary::unavailability() {
  return current().unavailability;
}

void HEIFLibrary::reloadForTesting(const std::vector<std::string>& missing) {
  static_cast<void>(current());  // the process's own loading must not come after this one
  loadAgain(missing);
}

}  // namespace platform::codecs
