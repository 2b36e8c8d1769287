/*
 * Turns OpenCL C source into kernel objects, and a kernel with its arguments into an image.
 * kernelsWithString parses the declarations, finds the device and builds one program that the
 * resulting kernels share; a step that fails gives an empty list. applyWithExtent pairs each
 * argument with the parameter kind at the same index, converts it through recipeArgument and wraps
 * the converted list in a recipe. A mismatch comes back from recipeArgument as nullopt, and the
 * two description helpers then word the log line.
 */
#include "platform/coreimage/CIColorKernel.h"

#include <optional>
#include <utility>

#include "platform/coreimage/CIColorKernelProgram.h"
#include "platform/coreimage/ColorKernelRecipe.h"
#include "platform/coreimage/ColorKernelSource.h"
#include "platform/coreimage/OpenCLDevice.h"
#include "platform/foundation/NSLog.h"

namespace platform {

namespace {

using ParameterKind = CIColorKernel::ParameterKind;

const char* kindDescription(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Sample:
      return "an image";
    case ParameterKind::Float:
      return "a number";
    case ParameterKind::Float2:
      return "a vector of 2 values";
    case ParameterKind::Float3:
      return "a vector of 3 values";
    case ParameterKind::Float4:
      return "a vector of 4 values";
  }
  return "";
}

// Zero for the kinds that are not vectors. recipeArgument deals with those before it asks, so the
// length it compares with is 2, 3 or 4.
size_t vectorLength(ParameterKind kind) {
  switch (kind) {
    case ParameterKind::Float2:
      return 2;
    case ParameterKind::Float3:
      return 3;
    case ParameterKind::Float4:
      return 4;
    case ParameterKind::Sample:
    case ParameterKind::Float:
      break;
  }
  return 0;
}

// What `argument` gives a parameter of `kind`; nothing when it does not suit it.
std::optional<ColorKernelRecipe::Argument> recipeArgument(ParameterKind kind,
                                                          const CIKernelArgument& argument) {
  ColorKernelRecipe::Argument result{kind, nullptr, {}};
  if (kind == ParameterKind::Sample) {
    const CIImageRef* image = std::get_if<CIImageRef>(&argument);
    // Each test guards the next: the variant must hold an image reference, the reference must not
    // be null, and only then can the image be asked for its recipe.
    if (!image || !*image || !(*image)->recipe())
      return std::nullopt;
    result.image = (*image)->recipe();
  } else if (kind == ParameterKind::Float) {
    const Value* value = std::get_if<Value>(&argument);
    // An argument of another type and a value without a number both end as nullopt. The test below
    // is on the optional, not on the number, so 0 is accepted.
    const std::optional<double> number = value ? value->numberIfPresent() : std::nullopt;
    if (!number)
      return std::nullopt;
    result.values[0] = static_cast<float>(*number);
  } else {
    const CIVector* vector = std::get_if<CIVector>(&argument);
    // The count must match exactly: a vector of 3 for a Float4 parameter is refused, not padded.
    // The match also keeps the loop below to at most four writes into the values.
    if (!vector || vector->count() != vectorLength(kind))
      return std::nullopt;
    for (size_t i = 0; i < vector->count(); ++i)
      result.values[i] = static_cast<float>(vector->valueAtIndex(i));
  }
  return result;
}

std::string argumentDescription(const CIKernelArgument& argument) {
  if (const CIImageRef* image = std::get_if<CIImageRef>(&argument))
    return *image ? "an image" : "no image";
  if (const CIVector* vector = std::get_if<CIVector>(&argument))
    return "a vector of " + std::to_string(vector->count()) + " values";
  // Images and vectors have returned above, so Value is the alternative left. A type added to the
  // variant needs a branch of its own before this line, else std::get throws.
  const Value& value = std::get<Value>(argument);
  return value.isNumber() ? "a number" : "the value " + value.description();
}

}  // namespace

CIColorKernel::CIColorKernel(std::shared_ptr<Program> program,
                             std::string name,
                             std::vector<ParameterKind> parameterKinds)
    : m_program(std::move(program)),
      m_name(std::move(name)),
      m_parameterKinds(std::move(parameterKinds)) {}

std::vector<CIColorKernelRef> CIColorKernel::kernelsWithString(const std::string& source) {
  ColorKernelSource::Declarations declarations = ColorKernelSource::declarations(source);
  if (!declarations.error.empty()) {
    NSLog("colour kernels refused: %@", declarations.error);
    return {};
  }
  if (declarations.kernels.empty()) {
    NSLog("colour kernels: the source declares no colorkernel function");
    return {};
  }
  // Looked up after parsing, so that mistakes in the declarations are logged even on a system
  // without OpenCL.
  const OpenCLDevice* device = OpenCLDevice::shared();
  if (!device) {
    NSLog("colour kernels: no OpenCL device is available");
    return {};
  }
  const std::shared_ptr<Program> program =
      Program::build(*device, ColorKernelSource::programText(source, declarations.kernels));
  if (!program)
    return {};
  std::vector<CIColorKernelRef> kernels;
  kernels.reserve(declarations.kernels.size());
  for (ColorKernelSource::Declaration& declaration : declarations.kernels) {
    // This empties the declarations' names and kinds, so it has to come after programText has read
    // them.
    kernels.push_back(std::make_shared<CIColorKernel>(program, std::move(declaration.name),
                                                      std::move(declaration.parameterKinds)));
  }
  return kernels;
}

CIImageRef CIColorKernel::applyWithExtent(const CGRect& extent,
                                          const std::vector<CIKernelArgument>& arguments) const {
  // Must come first: the loop below indexes m_parameterKinds by the argument's position.
  if (arguments.size() != m_parameterKinds.size()) {
    NSLog("colour kernel %@ takes %zu arguments, not %zu", m_name, m_parameterKinds.size(),
          arguments.size());
    return nullptr;
  }
  std::vector<ColorKernelRecipe::Argument> recipeArguments;
  recipeArguments.reserve(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::optional<ColorKernelRecipe::Argument> argument =
        recipeArgument(m_parameterKinds[i], arguments[i]);
    if (!argument) {
      // Positions are logged from one: a number given first to a kernel that takes (sample_t,
      // float) reads "argument 1 is a number, but the parameter takes an image".
      NSLog("colour kernel %@: argument %zu is %@, but the parameter takes %s", m_name, i + 1,
            argumentDescription(arguments[i]), kindDescription(m_parameterKinds[i]));
      return nullptr;
    }
    recipeArguments.push_back(std::move(*argument));
  }
  return CIImage::imageWithRecipe(
      std::make_shared<ColorKernelRecipe>(m_program, m_name, extent, std::move(recipeArguments)));
}

}  // namespace platform
