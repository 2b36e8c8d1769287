/*
 * Writes a shell script into a temporary folder and puts that folder first on PATH, so that a
 * lookup of xdg-open finds the script. The script appends its first argument to a file that
 * openedURLs reads back, one URL per line.
 */
#include "platform/testing/RecordingURLOpener.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Check.h"

namespace platform::testing {

RecordingURLOpener::RecordingURLOpener(int exitStatus) {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumetra-opener-XXXXXX").string();
  LX_CHECK(mkdtemp(pattern.data()) != nullptr);
  m_directory = pattern;
  m_binDirectory = m_directory + "/bin";
  std::filesystem::create_directories(m_binDirectory);
  setExitStatus(exitStatus);
  const char* path = getenv("PATH");
  m_savedPath = path ? path : "";
  setenv("PATH", (m_binDirectory + ":" + m_savedPath).c_str(), 1);
}

RecordingURLOpener::~RecordingURLOpener() {
  setenv("PATH", m_savedPath.c_str(), 1);
  std::error_code ignored;
  std::filesystem::remove_all(m_directory, ignored);
}

void RecordingURLOpener::setExitStatus(int status) {
  const std::string script = m_binDirectory + "/xdg-open";
  {
    // The inner block closes the stream, so the script is complete before chmod makes it
    // executable. Only the script is replaced; URLs already recorded stay.
    std::ofstream out(script, std::ios::trunc);
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_directory << "/opened'\nexit " << status << "\n";
  }
  chmod(script.c_str(), 0755);
}

std::vector<std::string> RecordingURLOpener::openedURLs() const {
  std::vector<std::string> urls;
  // Until the script first runs there is no such file, and the result is empty.
  std::ifstream in(m_directory + "/opened");
  for (std::string line; std::getline(in, line);)
    urls.push_back(line);
  return urls;
}

}  // namespace platform::testing
