#pragma once

#include <string>
#include <vector>

namespace platform::testing {

// Puts an `xdg-open` of its own first on PATH for the life of a test. It records every URL it is
// asked to open and exits with the status the test chose.
class RecordingURLOpener {
 public:
  explicit RecordingURLOpener(int exitStatus = 0);
  ~RecordingURLOpener();
  RecordingURLOpener(const RecordingURLOpener&) = delete;
  RecordingURLOpener& operator=(const RecordingURLOpener&) = delete;

  void setExitStatus(int status);
  // The URLs opened so far, in order.
  std::vector<std::string> openedURLs() const;
  // The folder that holds the fake opener, to put first on PATH of a child program.
  const std::string& binDirectory() const { return m_binDirectory; }

 private:
  std::string m_directory;
  std::string m_binDirectory;
  std::string m_savedPath;
};

}  // namespace platform::testing
