/*
 * Runs the path helpers over tables of plain strings; no file is touched, so the results depend on
 * the text alone. One table feeds the same path to four functions, which keeps their views of
 * slashes and dots consistent.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/NSString+PathUtilities.h"

using namespace platform;

namespace {

TEST(NSStringPathUtilitiesTest, ComponentsAndExtensions) {
  struct Case {
    std::string path;
    std::string last;
    std::string extension;
    std::string withoutExtension;
    std::string parent;
  };
  // Only the last dot starts an extension, so "a..b" loses ".b" and keeps "a.". A leading dot or a
  // trailing one starts none, and a trailing slash is dropped before the name is looked at.
  const Case cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp/scratch", "/tmp"},
      {"/docs/archive.tar.gz", "archive.tar.gz", "gz", "/docs/archive.tar", "/docs"},
      {"IMG_0042.DNG", "IMG_0042.DNG", "DNG", "IMG_0042", ""},
      {"/tmp/dir.d/", "dir.d", "d", "/tmp/dir", "/tmp"},
      {"/a.b/notes", "notes", "", "/a.b/notes", "/a.b"},
      {"/home/.profile", ".profile", "", "/home/.profile", "/home"},
      {"notes.", "notes.", "", "notes.", ""},
      {"a..b", "a..b", "b", "a.", ""},
      {"/tmp", "tmp", "", "/tmp", "/"},
      {"/", "/", "", "/", "/"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(stringByDeletingPathExtension(c.path), c.withoutExtension) << c.path;
    EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
  }
}

TEST(NSStringPathUtilitiesTest, Appending) {
  EXPECT_EQ(stringByAppendingPathExtension("IMG_0042-1", "DNG"), "IMG_0042-1.DNG");
  // The trailing slash goes first, so the extension joins the folder's name instead of making a
  // hidden file inside it.
  EXPECT_EQ(stringByAppendingPathExtension("/tmp/", "tiff"), "/tmp.tiff");
  EXPECT_EQ(stringByAppendingPathExtension("notes-1", ""), "notes-1");
  EXPECT_EQ(stringByAppendingPathComponent("/tmp", "a.jpg"), "/tmp/a.jpg");
  // Slashes on both sides of the joint collapse into one.
  EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "/a.jpg"), "/tmp/a.jpg");
  EXPECT_EQ(stringByAppendingPathComponent("/", "a.jpg"), "/a.jpg");
  EXPECT_EQ(stringByAppendingPathComponent("", "a.jpg"), "a.jpg");
}

}  // namespace
