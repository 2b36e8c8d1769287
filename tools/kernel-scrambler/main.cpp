// kernel-scrambler: turns a kernel source file into a C++ source that holds it scrambled, so the
// library carries no plain text of it. Each stored byte is the source byte plus the key byte at
// the same position (the key repeated), modulo 256; processString undoes it at run time.
//
// Usage: kernel-scrambler KEY NAME HEADER INPUT OUTPUT
// writes OUTPUT defining lumetra::NAME (the bytes) and lumetra::NAMELength, declared in HEADER.
// The source must be 7-bit text without zero bytes, which is what the unscrambling accepts; any
// other byte fails the build here, naming the place, rather than stopping the program later.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "kernel-scrambler: %s\n", message.c_str());
  return 1;
}

bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "Usage: kernel-scrambler KEY NAME HEADER INPUT OUTPUT\n");
    return 2;
  }
  const std::string key = argv[1], name = argv[2], header = argv[3], input = argv[4],
                    output = argv[5];
  if (key.empty())
    return fail("the key is empty");
  for (const char c : key) {
    if (!isKeyCharacter(c))
      return fail("the key must be ASCII letters and digits");
  }

  std::ifstream in(input, std::ios::binary);
  if (!in)
    return fail("cannot read " + input);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return fail("cannot read " + input);
  if (source.size() > 0x7FFFFFFF)
    return fail(input + " is too large");

  int line = 1;
  for (size_t i = 0; i < source.size(); ++i) {
    const auto byte = static_cast<unsigned char>(source[i]);
    if (byte == 0 || byte >= 128) {
      return fail(input + ":" + std::to_string(line) + ": byte " + std::to_string(byte) +
                  " at offset " + std::to_string(i) + " (only 7-bit text without zero bytes)");
    }
    if (byte == '\n')
      ++line;
  }

  std::ostringstream out;
  out << "// Made by kernel-scrambler from " << input << "; do not edit.\n"
      << "#include \"" << header << "\"\n\n"
      << "namespace lumetra {\n\n"
      << "const uint8_t " << name << "[] = {";
  for (size_t i = 0; i < source.size(); ++i) {
    const auto plain = static_cast<unsigned char>(source[i]);
    const auto keyByte = static_cast<unsigned char>(key[i % key.size()]);
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>((plain + keyByte) & 0xFF) << ',';
  }
  // An empty array is not C++; a source of no bytes still stores one, never read.
  if (source.empty())
    out << "0";
  out << "\n};\n"
      << "const int32_t " << name << "Length = " << source.size() << ";\n\n"
      << "}  // namespace lumetra\n";

  // Written whole, then renamed, so that an interrupted build leaves no half file to compile.
  const std::string temporary = output + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush())
      return fail("cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0)
    return fail("cannot write " + output);
  return 0;
}
