#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumetra::LXExtension {

// True unless `other` is present and the same text, unit for unit (no canonical equivalence: a
// precomposed "é" and "e" with a combining accent differ, as the platform's equality has it).
bool isNotEqual(std::string_view text, std::optional<std::string_view> other);

// A new text of `text`'s user-perceived characters in reverse order. Each character comes over
// whole: a base with its combining marks, a pair of surrogates, an emoji sequence or a flag keep
// their inner order. Safe from any thread.
std::string reversed(std::string_view text);

}  // namespace lumetra::LXExtension
