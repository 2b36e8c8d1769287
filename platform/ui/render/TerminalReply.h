#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UIAlertAction;
class UIAlertController;

// What a person typed at the terminal in answer to a question. Replies are read as people type
// them: letter case, full-width forms and the spaces around them do not matter.
class TerminalReply {
 public:
  // Reads one line from `fd`, a byte at a time so that nothing after it is taken from the next
  // reader, without its newline; the end of a line too long to be an answer is dropped. Nothing
  // when the input ended before anything was typed. Blocks: call it off the main queue.
  [[nodiscard]] static std::optional<std::string> readLine(int fd);
  // Yes or no in the words of the user's language (the main bundle's table "Terminal"; English is
  // understood too), or nothing when the reply is neither.
  static std::optional<bool> yesOrNo(std::string_view reply);
  // The button of `alert` that `reply` picks: its number as listed from 1; yes or no when the alert
  // offers one choice beside a cancel button (yes takes the choice, no the cancel); any reply at
  // all when there is only one button. Null when the reply picks nothing.
  static std::shared_ptr<UIAlertAction> actionForReply(const UIAlertController& alert,
                                                       std::string_view reply);
};

}  // namespace platform
