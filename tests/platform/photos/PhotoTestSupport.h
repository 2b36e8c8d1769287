#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace phototest {

// Ways a photo library's database is lost or damaged, and what the reason given for each says.
struct DatabaseDamage {
  const char* what;
  std::function<void(const std::string& database)> damage;
  const char* reason;
};
inline std::vector<DatabaseDamage> databaseDamages() {
  return {
      {"deleted", [](const std::string& db) { std::filesystem::remove(db); }, "is missing"},
      {"emptied", [](const std::string& db) { std::filesystem::resize_file(db, 0); }, "is empty"},
      {"garbage header",
       [](const std::string& db) {
         std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
         file << "this is not what a database starts with";
       },
       "not a database"},
      // Two pages: its header and schema stay readable, its tables do not.
      {"truncated", [](const std::string& db) { std::filesystem::resize_file(db, 2 * 4096); }, "malformed"},
  };
}

// Runs a program as an ordinary user meets file permissions. Tests may run as root, whom read-only
// folders do not stop: then the program runs without that power (as root still, so that it reads
// what the test made).
inline platform::testing::ChildProcess::Outcome runHeldByPermissions(const std::string& program,
                                                                     const std::vector<std::string>& arguments) {
  if (::geteuid() != 0)
    return platform::testing::ChildProcess::run(program, arguments);
  std::vector<std::string> wrapped{"--inh-caps=-dac_override,-dac_read_search",
                                   "--bounding-set=-dac_override,-dac_read_search", program};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return platform::testing::ChildProcess::run("/usr/bin/setpriv", wrapped);
}

// Makes a folder and everything in it read-only while it lives.
class ReadOnlyTree {
 public:
  explicit ReadOnlyTree(std::string root) : m_root(std::move(root)) { set(false); }
  ~ReadOnlyTree() { set(true); }
  ReadOnlyTree(const ReadOnlyTree&) = delete;
  ReadOnlyTree& operator=(const ReadOnlyTree&) = delete;

 private:
  void set(bool writable) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    auto apply = [&](const fs::path& path) {
      fs::permissions(path, fs::perms::owner_write, writable ? fs::perm_options::add : fs::perm_options::remove,
                      ignored);
    };
    for (const auto& entry : fs::recursive_directory_iterator(m_root, ignored))
      apply(entry.path());
    apply(m_root);
  }
  std::string m_root;
};

}  // namespace phototest
