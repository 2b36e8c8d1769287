#pragma once

#include "platform/photos/PHObject.h"

namespace platform {

// Stands for an object that a change creates. Its identifier is reserved when the request is made,
// so it can be kept, and added to albums in the same change, before the change commits; after a
// successful commit the library's object carries the same identifier.
class PHObjectPlaceholder : public PHObject {
 public:
  using PHObject::PHObject;
};

}  // namespace platform
