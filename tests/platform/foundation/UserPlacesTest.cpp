/*
 * Checks how user folders are derived from environment variables and how program identifiers are
 * turned into paths below them. Each test sets its variables through a scoped environment object
 * first and only then asks for the places, so the answers must follow the environment of the
 * moment.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/UserPlaces.h"
#include "platform/testing/ScopedEnvironment.h"

using platform::UserPlaces;
using platform::testing::ScopedEnvironment;

namespace {

TEST(UserPlacesTest, XDGVariablesWithDefaultsUnderHome) {
  struct Case {
    std::optional<std::string> data, cache, config, tmp;
    std::string expectedData, expectedCache, expectedConfig, expectedTmp;
  };
  // Row by row: unset variables give the defaults, absolute paths are used with trailing slashes
  // trimmed, and empty values count as unset. Relative paths are ignored, including "~/config",
  // since the tilde is not expanded.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/home/ana/.local/share", "/home/ana/.cache",
       "/home/ana/.config", "/tmp"},
      {"/x/data", "/x/cache/", "/x/config", "/x/tmp//", "/x/data", "/x/cache", "/x/config", "/x/tmp"},
      {"", "", "", "", "/home/ana/.local/share", "/home/ana/.cache", "/home/ana/.config", "/tmp"},
      {"rel/data", "./cache", "~/config", "tmp", "/home/ana/.local/share", "/home/ana/.cache",
       "/home/ana/.config", "/tmp"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment env;
    // HOME ends in a slash on purpose: the expected defaults contain no double slash.
    env.set("HOME", "/home/ana/").set("XDG_DATA_HOME", c.data).set("XDG_CACHE_HOME", c.cache);
    env.set("XDG_CONFIG_HOME", c.config).set("TMPDIR", c.tmp);
    EXPECT_EQ(UserPlaces::dataHome(), c.expectedData);
    EXPECT_EQ(UserPlaces::cacheHome(), c.expectedCache);
    EXPECT_EQ(UserPlaces::configHome(), c.expectedConfig);
    EXPECT_EQ(UserPlaces::temporaryRoot(), c.expectedTmp);
  }
}

TEST(UserPlacesTest, ProgramPlaces) {
  ScopedEnvironment env;
  env.set("XDG_DATA_HOME", "/d").set("XDG_CACHE_HOME", "/c").set("XDG_CONFIG_HOME", "/f").set("TMPDIR", "/t");
  EXPECT_EQ(UserPlaces::photoLibraryDirectory(), "/d/Lumetra/PhotoLibrary");
  EXPECT_EQ(UserPlaces::appGroupContainer("group.com.lumetra"), "/d/Lumetra/Group/group.com.lumetra");
  EXPECT_EQ(UserPlaces::cacheDirectory("com.lumetra.CopyToLumetra"), "/c/com.lumetra.CopyToLumetra");
  EXPECT_EQ(UserPlaces::userDefaultsFile("com.lumetra.LumetraAction"),
            "/f/com.lumetra.LumetraAction/com.lumetra.LumetraAction.plist");
  EXPECT_EQ(UserPlaces::userDefaultsSuiteFile("T4KQ9ZW2VN.Lumetra.sharedDefaults"),
            "/f/Lumetra/T4KQ9ZW2VN.Lumetra.sharedDefaults.plist");
  // The effective user id is appended, so users sharing one temporary root get different folders.
  EXPECT_EQ(UserPlaces::privateTemporaryDirectory("com.lumetra.LumetraAction"),
            "/t/com.lumetra.LumetraAction-" + std::to_string(geteuid()));
}

TEST(UserPlacesTest, IdentifiersCannotLeaveTheirPlace) {
  // The explicit length 5 keeps the NUL and the x behind it; otherwise the string would end at
  // "nul", a harmless name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("nul\0x", 5)}) {
    EXPECT_EQ(UserPlaces::appGroupContainer(bad), std::nullopt) << bad;
    EXPECT_EQ(UserPlaces::cacheDirectory(bad), std::nullopt) << bad;
    EXPECT_EQ(UserPlaces::userDefaultsSuiteFile(bad), std::nullopt) << bad;
    EXPECT_EQ(UserPlaces::privateTemporaryDirectory(bad), std::nullopt) << bad;
  }
}

TEST(UserPlacesTest, HomeFallsBackToThePasswordDatabase) {
  ScopedEnvironment env;
  env.unset("HOME");
  // The real folder depends on the account running the test, so only its being absolute is
  // checked.
  EXPECT_EQ(UserPlaces::home()[0], '/');
  // A relative HOME is treated like a missing one.
  env.set("HOME", "relative");
  EXPECT_EQ(UserPlaces::home()[0], '/');
}

}  // namespace
