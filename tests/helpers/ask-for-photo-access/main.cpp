// Asks for photo-library access as LumetraAction does, at the terminal it was given as standard
// input and error, and exits with the answer as its status: the program that
// PHPhotoLibraryTest.AsksAtATerminalOnceAndKeepsTheAnswer types at.
#include <cstdlib>
#include <future>

#include "platform/foundation/NSBundle.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/testing/ScopedMainBundle.h"

int main() {
  using namespace platform;
  testing::ScopedMainBundle bundle("com.lumetra.LumetraAction", NSBundle::defaultResourceDirectory());
  std::promise<PHAuthorizationStatus> answer;
  PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) { answer.set_value(status); });
  std::_Exit(answer.get_future().get());
}
