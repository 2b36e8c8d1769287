/*
 * Runs an import's two callbacks in order: the file's release, then the outcome.
 */
#include "pipeline/ImportCompletion.h"

namespace lumetra {

void ImportCompletion::fileDone() {
  // Emptied before the call, so a repeated or nested call finds nothing to run.
  if (auto done = std::exchange(m_fileDone, nullptr))
    done();
}

void ImportCompletion::operator()(bool success, platform::NSErrorPtr error,
                                  std::optional<std::string> identifier) && {
  fileDone();
  std::move(m_outcome)(success, std::move(error), std::move(identifier));
}

}  // namespace lumetra
