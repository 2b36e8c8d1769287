/*
 * Reads colour kernel declarations out of source text and generates the OpenCL program that runs
 * them. To find declarations, the source is stripped of comments, cut into tokens and scanned for
 * the colorkernel mark; the first malformed declaration stops the scan with an error. The
 * declarations found then drive programText, which puts the prelude before the untouched source
 * and an entry point per kernel after it. This is a token scan rather than a parser, so function
 * bodies are passed over without being understood.
 */
#include "platform/coreimage/ColorKernelSource.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <set>
#include <string_view>

#include "platform/foundation/NSString+Format.h"

namespace platform {

namespace {

using ParameterKind = CIColorKernel::ParameterKind;

// What every kernel source may call. unpremultiply answers transparent black for alpha 0, and the
// sRGB curve is odd-symmetric so that values below 0 (out-of-gamut colours) survive a round trip.
// The curve's power is exp2 of a product of log2: as exact as a float needs (a few parts in 10^7)
// and several times faster than pow on CPU drivers, which give pow its full precision.
constexpr std::string_view kPrelude = R"(#define colorkernel
typedef float4 sample_t;
float4 premultiply(float4 c) { return (float4)(c.xyz * c.w, c.w); }
float4 unpremultiply(float4 c) {
  return c.w == 0.0f ? (float4)(0.0f) : (float4)(c.xyz / c.w, c.w);
}
float3 srgb_to_linear(float3 c) {
  float3 a = fabs(c);
  float3 curve = select(exp2(2.4f * log2((a + 0.055f) / 1.055f)), a / 12.92f, isless(a, 0.04045f));
  return copysign(curve, c);
}
float3 linear_to_srgb(float3 c) {
  float3 a = fabs(c);
  float3 curve =
      select(1.055f * exp2(log2(a) / 2.4f) - 0.055f, a * 12.92f, islessequal(a, 0.0031308f));
  return copysign(curve, c);
}
)";

bool isIdentifierStart(char c) {
  // The cast matters because isalpha is undefined for negative values, which bytes above 127
  // become where char is signed.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentifierPart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Identifiers and single punctuation characters of comment-free source; literals, numbers and
// preprocessor lines are left out, since no declaration is found in them.
std::vector<std::string> tokens(const std::string& text) {
  std::vector<std::string> result;
  // A # opens a preprocessor line only when nothing but white space stands before it on its line.
  bool lineStart = true;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' && lineStart) {
      // To the end of the line, continued lines included.
      while (i < text.size() && text[i] != '\n')
        i += (text[i] == '\\' && i + 1 < text.size()) ? 2 : 1;
    } else if (c == '"' || c == '\'') {
      lineStart = false;
      // The literal ends at its own quote or at the end of the line, so a stray quote hides the
      // rest of one line at most. A backslash skips the character after it, which keeps \" from
      // closing the string.
      for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
        if (text[i] == '\\')
          ++i;
      }
      ++i;
    } else if (isIdentifierStart(c)) {
      lineStart = false;
      const size_t start = i;
      while (i < text.size() && isIdentifierPart(text[i]))
        ++i;
      result.push_back(text.substr(start, i - start));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      lineStart = false;
      // Suffixes and hexadecimal digits go with the number: 1.0f or 0x1F must not leave an
      // identifier such as f behind.
      while (i < text.size() && (isIdentifierPart(text[i]) || text[i] == '.'))
        ++i;
    } else {
      lineStart = false;
      result.emplace_back(1, c);
      ++i;
    }
  }
  return result;
}

std::optional<ParameterKind> kindNamed(const std::string& type) {
  if (type == "sample_t")
    return ParameterKind::Sample;
  if (type == "float")
    return ParameterKind::Float;
  if (type == "float2")
    return ParameterKind::Float2;
  if (type == "float3")
    return ParameterKind::Float3;
  if (type == "float4")
    return ParameterKind::Float4;
  return std::nullopt;
}

// The reverse of kindNamed. programText needs it for plain values only, since a sample is passed
// as a pointer to its pixels.
const char* typeName(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Sample:
      return "sample_t";
    case ParameterKind::Float:
      return "float";
    case ParameterKind::Float2:
      return "float2";
    case ParameterKind::Float3:
      return "float3";
    case ParameterKind::Float4:
      return "float4";
  }
  return "";
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += (text.empty() ? "" : " ") + word;
  return text;
}

// One parameter's tokens: an optional const, the type, an optional name.
std::optional<ParameterKind> parameterKind(std::vector<std::string> parameter) {
  // Only a leading const is dropped: "const float k" leaves two tokens and passes, while "float
  // const k" keeps three and is refused, as is "float* p".
  if (!parameter.empty() && parameter.front() == "const")
    parameter.erase(parameter.begin());
  if (parameter.empty() || parameter.size() > 2)
    return std::nullopt;
  // An unnamed pointer such as "float*" also has two tokens, so the second must be a name.
  if (parameter.size() == 2 && !isIdentifierStart(parameter[1].front()))
    return std::nullopt;
  return kindNamed(parameter[0]);
}

}  // namespace

std::string ColorKernelSource::withoutComments(const std::string& source) {
  std::string text;
  text.reserve(source.size());
  for (size_t i = 0; i < source.size();) {
    const char c = source[i];
    const char next = i + 1 < source.size() ? source[i + 1] : '\0';
    if (c == '/' && next == '/') {
      // A backslash takes the next character with it, so a comment whose line ends in one
      // continues on the next line. The new line that ends the comment is left for the next turn
      // of the loop.
      while (i < source.size() && source[i] != '\n')
        i += (source[i] == '\\' && i + 1 < source.size()) ? 2 : 1;
      text += ' ';
    } else if (c == '/' && next == '*') {
      text += ' ';
      for (i += 2; i < source.size() &&
                   !(source[i] == '*' && i + 1 < source.size() && source[i + 1] == '/');
           ++i) {
        if (source[i] == '\n')
          text += '\n';
      }
      // Steps over the closing mark. When the comment is never closed, this lands past the end and
      // the outer loop stops.
      i += 2;
    } else if (c == '"' || c == '\'') {
      // A literal is copied whole: a comment opener inside it opens nothing.
      text += c;
      for (++i; i < source.size() && source[i] != c && source[i] != '\n'; ++i) {
        text += source[i];
        if (source[i] == '\\' && i + 1 < source.size())
          text += source[++i];
      }
      if (i < source.size()) {
        text += source[i];
        ++i;
      }
    } else {
      text += c;
      ++i;
    }
  }
  return text;
}

ColorKernelSource::Declarations ColorKernelSource::declarations(const std::string& source) {
  Declarations result;
  // Comments have to go first, because tokens would read the words inside them as code.
  const std::vector<std::string> words = tokens(withoutComments(source));
  // Names already listed. A repeated declaration is still checked in full, but it adds no second
  // entry.
  std::set<std::string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "colorkernel")
      continue;
    // Four tokens are needed in a row: the mark, the answer type, the name and an opening
    // parenthesis, as in "colorkernel float4 tint(".
    if (i + 3 >= words.size() || !isIdentifierStart(words[i + 2].front()) || words[i + 3] != "(") {
      result.error = "a colorkernel mark is not followed by a function declaration";
      return result;
    }
    const std::string& name = words[i + 2];
    if (words[i + 1] != "float4") {
      result.error =
          stringWithFormat("colour kernel %@ must answer float4, not %@", name, words[i + 1]);
      return result;
    }
    // The parameters, split at the commas outside parentheses.
    std::vector<std::vector<std::string>> parameters(1);
    size_t j = i + 4;
    // Stops at the parenthesis that closes the list, leaving j on it. "sample_t s, float k" gives
    // the lists {sample_t, s} and {float, k}; a trailing comma leaves an empty last list, which
    // parameterKind refuses.
    for (int depth = 0; j < words.size() && !(depth == 0 && words[j] == ")"); ++j) {
      if (words[j] == "(")
        ++depth;
      else if (words[j] == ")")
        --depth;
      if (depth == 0 && words[j] == ",")
        parameters.emplace_back();
      else
        parameters.back().push_back(words[j]);
    }
    if (j == words.size()) {
      result.error = stringWithFormat("colour kernel %@ has no end to its parameter list", name);
      return result;
    }
    // The scan resumes after the parameter list, so a later mark is found whether a body or a
    // semicolon follows.
    i = j;
    // Both () and (void) leave a single list here, and both mean no parameters.
    if (parameters.size() == 1 &&
        (parameters[0].empty() || parameters[0] == std::vector<std::string>{"void"}))
      parameters.clear();
    Declaration declaration{name, {}};
    for (size_t p = 0; p < parameters.size(); ++p) {
      const std::optional<ParameterKind> kind = parameterKind(parameters[p]);
      if (!kind) {
        result.error = stringWithFormat(
            "colour kernel %@: parameter %zu (%@) is not sample_t, float, float2, float3 or float4",
            name, p + 1, joined(parameters[p]));
        return result;
      }
      declaration.parameterKinds.push_back(*kind);
    }
    // A prototype and its definition declare one kernel.
    if (seen.insert(name).second)
      result.kernels.push_back(std::move(declaration));
  }
  return result;
}

// ColorKernelRecipe creates its cl_kernel by this name, so the generated text and the lookup must
// both get it from here.
std::string ColorKernelSource::wrapperName(const std::string& kernelName) {
  return "colorkernel_entry_" + kernelName;
}

std::string ColorKernelSource::programText(const std::string& source,
                                           const std::vector<Declaration>& kernels) {
  std::string text(kPrelude);
  text += "#line 1\n";
  text += source;
  // Ends a last line that has no new line of its own; otherwise a closing // comment or
  // preprocessor line would swallow the first entry point.
  text += "\n";
  for (const Declaration& kernel : kernels) {
    // These two come first, so parameter p of the kernel is argument p + 2 of the entry point.
    // KernelRun in ColorKernelRecipe.cpp sets its arguments by that offset.
    std::string parameters = "uint colorkernel_count, __global float4* colorkernel_out";
    std::string arguments;
    for (size_t p = 0; p < kernel.parameterKinds.size(); ++p) {
      const ParameterKind kind = kernel.parameterKinds[p];
      // Named by position, since a kernel's parameters may have no names. For tint(sample_t,
      // float) the call becomes tint(colorkernel_argument0[colorkernel_index],
      // colorkernel_argument1).
      const std::string argument = "colorkernel_argument" + std::to_string(p);
      if (kind == ParameterKind::Sample) {
        parameters += ", __global const float4* " + argument;
        arguments += (p ? ", " : "") + argument + "[colorkernel_index]";
      } else {
        parameters += ", " + std::string(typeName(kind)) + " " + argument;
        arguments += (p ? ", " : "") + argument;
      }
    }
    text += "__kernel void " + wrapperName(kernel.name) + "(" + parameters + ") {\n";
    text += "  size_t colorkernel_index = get_global_id(0);\n";
    // With 1000 pixels in groups of 256, 1024 work items run; the last 24 must not touch the
    // buffers, which end at pixel 1000.
    text += "  if (colorkernel_index < colorkernel_count)\n";
    text += "    colorkernel_out[colorkernel_index] = " + kernel.name + "(" + arguments + ");\n";
    text += "}\n";
  }
  return text;
}

}  // namespace platform
