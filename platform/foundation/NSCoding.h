#pragma once

#include <string>

namespace platform {

class NSClass;
class NSKeyedArchiver;

// An object of a class of our own that keyed archives can hold. Its class (registered with
// NSClass, which also knows how to make one back from an archive) names it in the archive; the
// object writes its parts with the archiver's encode operations, each under a key of its own.
class NSCoding {
 public:
  virtual ~NSCoding() = default;

  virtual const NSClass& classForCoder() const = 0;
  virtual void encodeWithCoder(NSKeyedArchiver& coder) const = 0;
  // What "%@" prints: "<ClassName: 0x…>" unless the class says more.
  virtual std::string description() const;
};

}  // namespace platform
