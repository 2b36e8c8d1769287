/*
 * Checks how the dynamic loader's error text is turned into a library name and a cause. Some
 * messages come from real failed loads, others are composed, and each is passed to HEIFLibrary as
 * the outcome of loading libheif.so.1.
 */
#include "platform/imageio/codecs/HEIFLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "tests/platform/imageio/ImageTestSupport.h"

namespace platform::codecs {
namespace {

using Cause = DecoderUnavailability::Cause;

// What the loader really says when it cannot load something, and what that tells.
std::string loaderMessage(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_FALSE(handle) << name;
  if (handle)
    ::dlclose(handle);
  // dlerror clears the pending error as it returns it, so it is called once and its text copied
  // before another loader call can overwrite it.
  const char* message = ::dlerror();
  return message ? message : "";
}

TEST(HEIFLibraryTest, TheLoadersMessageTellsAMissingLibraryFromOneThatCannotBeLoaded) {
  imagetest::TemporaryDirectory folder;
  // The path contains a slash, so dlopen opens this file directly instead of searching, and fails
  // on its contents.
  const std::string junk = folder.write("libheif.so.1", "not a library");
  // Must contain ": ", or the substr below throws.
  const std::string notFound = loaderMessage("liblumetra-absent.so.7");
  const struct {
    const char* what;
    std::string message;
    DecoderUnavailability expected;
  } cases[] = {
      {"a library the loader cannot find",
       notFound,
       {"liblumetra-absent.so.7", Cause::NotInstalled}},
      // The loader names the library it needed and could not find, in the same words.
      {"a library it needs that is missing",
       "libaom.so.3" + notFound.substr(notFound.find(": ")),
       {"libaom.so.3", Cause::NotInstalled}},
      {"a file that is no library", loaderMessage(junk), {"libheif.so.1", Cause::CannotBeLoaded}},
      {"a library found but refused",
       "libheif.so.1: cannot open shared object file: " + std::string(std::strerror(EACCES)),
       {"libheif.so.1", Cause::CannotBeLoaded}},
      {"no message at all", "", {"libheif.so.1", Cause::CannotBeLoaded}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.message);
    const DecoderUnavailability told =
        HEIFLibrary::unavailabilityFromLoaderMessage("libheif.so.1", c.message.c_str());
    // The first case expects liblumetra-absent.so.7, the name in the message, although
    // libheif.so.1 was passed.
    EXPECT_EQ(told.library, c.expected.library);
    EXPECT_EQ(told.cause, c.expected.cause);
  }
}

}  // namespace
}  // namespace platform::codecs
