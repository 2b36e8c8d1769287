#pragma once

#include <string>

#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedTemporaryDirectory.h"

namespace platform::testing {

// Every place a program of the user's reads and writes (the data, cache and configuration places
// and TMPDIR) in a fresh temporary folder, each in a folder named after its variable, while this
// lives; the previous places come back when it is destroyed.
class ScopedUserPlaces {
 public:
  ScopedUserPlaces();

  // `name` inside the temporary folder ("XDG_DATA_HOME/…" is in the data place).
  std::string file(const std::string& name) const { return m_folder.file(name); }

 private:
  ScopedTemporaryDirectory m_folder;
  ScopedEnvironment m_environment;  // put back before the folder goes
};

}  // namespace platform::testing
