#pragma once

namespace platform {

// What a program may do with the photo library. Kept per program in the library, so every program
// of the user (the editor, the tools) sees the same answer.
enum PHAuthorizationStatus : int {
  PHAuthorizationStatusNotDetermined = 0,  // the user has not been asked yet
  PHAuthorizationStatusRestricted = 1,     // access is barred and the user cannot change that here
  PHAuthorizationStatusDenied = 2,         // the user said no
  PHAuthorizationStatusAuthorized = 3,
};

}  // namespace platform
