/*
 * Opens libheif and libde265 at run time and fills a table of function pointers, so this code
 * calls neither library before they load. get() triggers the one load and hands out the table only
 * if both libraries opened and every listed function resolved; loaded() is the shortcut for
 * callers that already had that answer.
 */
#include "platform/imageio/codecs/HEIFLibrary.h"

#include <dlfcn.h>

#include <string_view>

#include "platform/base/Check.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/NSLog.h"

namespace platform::codecs {
namespace {

// Handles stay open for the life of the process: decoded images and the registered decoder
// plugin point into the libraries.
void* openLibrary(const char* soname) {
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    NSLog("Cannot load %@: %@", soname, ::dlerror());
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

}  // namespace

bool HEIFLibrary::load() {
  void* heif = openLibrary("libheif.so.1");
  void* de265 = openLibrary("libde265.so.0");
  if (!heif || !de265)
    return false;
  bool complete = true;
// resolve() stands left of && so that it runs even after an earlier miss: every absent function
// gets its own log line.
#define LX_RESOLVE_HEIF(name) complete = resolve(heif, #name, name) && complete;
#define LX_RESOLVE_DE265(name) complete = resolve(de265, #name, name) && complete;
  LX_HEIF_FUNCTIONS(LX_RESOLVE_HEIF)
  LX_DE265_FUNCTIONS(LX_RESOLVE_DE265)
#undef LX_RESOLVE_HEIF
#undef LX_RESOLVE_DE265
  return complete;
}

const HEIFLibrary* HEIFLibrary::get() {
  static NoDestructor<HEIFLibrary> library;
  // A static initialiser runs once even under concurrent first calls, so a failed load is
  // remembered, not retried.
  static const bool loaded = library->load();
  return loaded ? library.get() : nullptr;
}

const HEIFLibrary& HEIFLibrary::loaded() {
  const HEIFLibrary* library = get();
  LX_CHECK(library);
  return *library;
}

}  // namespace platform::codecs
