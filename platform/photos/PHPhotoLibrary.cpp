#include "platform/photos/PHPhotoLibrary.h"

#include <errno.h>
#include <unistd.h>

#include <cctype>
#include <future>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibraryChange.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"

namespace platform {

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<PHPhotoLibrary> g_sharedLibrary;  // guarded by g_sharedMutex

// Held while the user is asked, so that requests made meanwhile wait for that answer instead of
// asking again.
std::mutex g_askMutex;

// Asks at the terminal; nothing when the user gave no answer at all (end of input).
std::optional<bool> askAtTerminal(const std::string& client) {
  std::string program = client.substr(client.rfind('.') + 1);
  std::string question = "Allow " + program + " to add photos to your photo library? [y/N] ";
  if (::write(STDERR_FILENO, question.data(), question.size()) < 0)
    return std::nullopt;
  std::string answer;
  constexpr size_t kLongestAnswer = 64;  // the rest of a longer line is read and dropped
  for (;;) {
    char c;
    ssize_t count = ::read(STDIN_FILENO, &c, 1);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      if (answer.empty())
        return std::nullopt;
      break;
    }
    if (c == '\n')
      break;
    if (answer.size() < kLongestAnswer && !std::isspace(static_cast<unsigned char>(c)))
      answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return answer == "y" || answer == "yes";
}

// Asks through the program's own alerts, so the question takes its place among what the program
// shows; waits for the answer. Runs on a library thread while the main queue shows the alert.
bool askWithAlert(const std::string& client) {
  const std::string program = client.substr(client.rfind('.') + 1);
  auto answered = std::make_shared<std::promise<bool>>();
  auto answer = answered->get_future();
  DispatchQueue::main()->async([program, answered] {
    auto alert = UIAlertController::alertControllerWithTitle(
        "\u201C" + program + "\u201D would like to add to your photo library",
        "Pictures you share with it are added to the album \u201CSent to Lumetra\u201D.",
        UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle("Don\u2019t Allow", UIAlertActionStyle::Cancel,
                                                    [answered](const auto&) { answered->set_value(false); }));
    alert->addAction(UIAlertAction::actionWithTitle("Allow", UIAlertActionStyle::Default,
                                                    [answered](const auto&) { answered->set_value(true); }));
    UIApplication::sharedApplication()->presentAlert(alert);
  });
  return answer.get();
}

PHAuthorizationStatus resolveAuthorization(const std::string& client) {
  std::lock_guard lock(g_askMutex);
  // A library that cannot be opened keeps no answer; unavailabilityReason() tells why.
  auto store = PHPhotoLibrary::sharedPhotoLibrary()->store();
  if (!store)
    return PHAuthorizationStatusNotDetermined;
  PHAuthorizationStatus status = store->authorizationStatus(client);
  if (status != PHAuthorizationStatusNotDetermined || !::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO))
    return status;
  std::optional<bool> allowed =
      UIApplication::sharedApplication()->presentationHost() ? askWithAlert(client) : askAtTerminal(client);
  if (!allowed)
    return PHAuthorizationStatusNotDetermined;
  status = *allowed ? PHAuthorizationStatusAuthorized : PHAuthorizationStatusDenied;
  if (NSErrorPtr failure = store->setAuthorizationStatus(client, status))
    NSLog("%@", failure);
  return status;
}

}  // namespace

PHPhotoLibrary::PHPhotoLibrary(std::string directory, bool checksAccess)
    : m_directory(std::move(directory)),
      m_checksAccess(checksAccess),
      m_queue(DispatchQueue::createSerial("Photo Library")) {}

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::sharedPhotoLibrary() {
  std::string directory = UserPlaces::photoLibraryDirectory();
  std::lock_guard lock(g_sharedMutex);
  if (!g_sharedLibrary || g_sharedLibrary->directory() != directory)
    g_sharedLibrary = std::make_shared<PHPhotoLibrary>(directory, true);
  return g_sharedLibrary;
}

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::libraryAtPath(std::string directory) {
  return std::make_shared<PHPhotoLibrary>(std::move(directory), false);
}

std::string PHPhotoLibrary::clientIdentifier() { return NSBundle::mainBundle()->bundleIdentifier(); }

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() {
  auto store = sharedPhotoLibrary()->store();
  return store ? store->authorizationStatus(clientIdentifier()) : PHAuthorizationStatusNotDetermined;
}

void PHPhotoLibrary::requestAuthorization(AuthorizationHandler handler) {
  DispatchQueue::global()->async([client = clientIdentifier(), handler = std::move(handler)]() mutable {
    std::move(handler)(resolveAuthorization(client));
  });
}

void PHPhotoLibrary::performChanges(ChangeBlock changeBlock, ChangeCompletion completion) {
  m_queue->async([self = shared_from_this(), changeBlock = std::move(changeBlock),
                  completion = std::move(completion)]() mutable {
    NSErrorPtr error = self->applyChanges(changeBlock);
    if (!completion)
      return;
    DispatchQueue::global()->async([completion = std::move(completion), error]() mutable {
      std::move(completion)(error == nullptr, error);
    });
  });
}

NSErrorPtr PHPhotoLibrary::applyChanges(const ChangeBlock& changeBlock) {
  PhotoLibraryChange change;
  change.collect(changeBlock);
  NSErrorPtr error;
  auto store = this->store(&error);
  if (!store)
    return error;
  if (m_checksAccess) {
    const std::string client = clientIdentifier();
    PHAuthorizationStatus status = store->authorizationStatus(client);
    if (status == PHAuthorizationStatusRestricted)
      return NSError::make(std::string(PHPhotosErrorDomain), PHPhotosErrorAccessRestricted,
                           "Access to the photo library is restricted for " + client + ".");
    if (status != PHAuthorizationStatusAuthorized)
      return NSError::make(std::string(PHPhotosErrorDomain), PHPhotosErrorAccessUserDenied,
                           "The user has not allowed " + client + " to change the photo library.");
  }
  return store->commit(change);
}

std::shared_ptr<PhotoLibraryStore> PHPhotoLibrary::store(NSErrorPtr* error) {
  std::lock_guard lock(m_storeMutex);
  if (!m_store)
    m_store = PhotoLibraryStore::open(m_directory, error);
  return m_store;
}

NSErrorPtr PHPhotoLibrary::unavailabilityReason() {
  NSErrorPtr error;
  return store(&error) ? nullptr : error;
}

std::shared_ptr<PhotoLibraryStore> PHPhotoLibrary::storeForFetch(const std::shared_ptr<PHFetchOptions>& options) {
  auto library = options && options->photoLibrary() ? options->photoLibrary() : sharedPhotoLibrary();
  NSErrorPtr error;
  auto store = library->store(&error);
  if (!store)
    NSLog("%@", error);
  return store;
}

}  // namespace platform
