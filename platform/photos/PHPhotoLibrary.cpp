#include "platform/photos/PHPhotoLibrary.h"

#include <unistd.h>

#include <future>
#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainThread.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString+Format.h"
#include "platform/foundation/UserPlaces.h"
#include "platform/photos/PHFetchOptions.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibraryChange.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIPresentationHost.h"
#include "platform/ui/render/TerminalReply.h"

namespace platform {

namespace {

std::mutex g_sharedMutex;
// Guarded by g_sharedMutex.
std::shared_ptr<PHPhotoLibrary>& sharedLibrarySlot() {
  static NoDestructor<std::shared_ptr<PHPhotoLibrary>> slot;
  return *slot;
}

// Held while the user is asked, so that requests made meanwhile wait for that answer instead of
// asking again.
std::mutex g_askMutex;

// The question's own words live in the platform's table of the program's bundle, in the user's
// language; why the program asks is the program's to say.
std::string localizedText(const std::string& key) {
  return NSBundle::mainBundle()->localizedStringForKey(key, "", "PhotoLibrary");
}

std::string programName(const std::string& client) {
  return client.substr(client.rfind('.') + 1);
}

// Asks at the terminal until the answer is yes or no in the user's language; nothing when the
// input ends first.
std::optional<bool> askAtTerminal(const std::string& client) {
  const std::string question =
      stringWithFormat(localizedText("Allow %@ to add photos to your photo library? [y/n]"),
                       programName(client)) +
      " ";
  for (;;) {
    if (::write(STDERR_FILENO, question.data(), question.size()) < 0)
      return std::nullopt;
    const std::optional<std::string> line = TerminalReply::readLine(STDIN_FILENO);
    if (!line)
      return std::nullopt;
    if (std::optional<bool> allowed = TerminalReply::yesOrNo(*line))
      return allowed;
  }
}

// The answer to the question, given once: by a button's handler, or, when the alert goes away
// with no button taken (the input ended), as no answer. The alert's buttons hold it, so the last
// of them to go settles it.
class PendingAnswer {
 public:
  std::future<std::optional<bool>> future() { return m_promise.get_future(); }
  void give(bool allowed) {
    if (!std::exchange(m_given, true))
      m_promise.set_value(allowed);
  }
  ~PendingAnswer() {
    if (!m_given)
      m_promise.set_value(std::nullopt);
  }

 private:
  std::promise<std::optional<bool>> m_promise;
  bool m_given = false;
};

// Asks through the program's own alerts, so the question takes its place among what the program
// shows; waits for the answer. Runs on a library thread while the main queue shows the alert.
std::optional<bool> askWithAlert(const std::string& client) {
  auto pending = std::make_shared<PendingAnswer>();
  auto answer = pending->future();
  DispatchQueue::main()->async([program = programName(client), pending = std::move(pending)] {
    auto alert = UIAlertController::alertControllerWithTitle(
        stringWithFormat(localizedText("\u201C%@\u201D would like to add to your photo library"),
                         program),
        NSBundle::mainBundle()->photoLibraryAddUsageDescription(), UIAlertControllerStyle::Alert);
    alert->addAction(UIAlertAction::actionWithTitle(
        localizedText("Don\u2019t Allow"), UIAlertActionStyle::Cancel,
        [pending](const auto&) { pending->give(false); }));
    alert->addAction(
        UIAlertAction::actionWithTitle(localizedText("Allow"), UIAlertActionStyle::Default,
                                       [pending](const auto&) { pending->give(true); }));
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
  if (status != PHAuthorizationStatusNotDetermined)
    return status;
  // Only a person can answer: at a terminal, or in a window, which needs none.
  const auto host = UIApplication::sharedApplication()->presentationHost();
  const bool atTerminal = ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
  if (!atTerminal && !(host && host->answersWithoutTerminal()))
    return status;
  std::optional<bool> allowed = host ? askWithAlert(client) : askAtTerminal(client);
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
  std::shared_ptr<PHPhotoLibrary>& library = sharedLibrarySlot();
  if (!library || library->directory() != directory)
    library = std::make_shared<PHPhotoLibrary>(directory, true);
  return library;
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
  if (!m_stopsOnInterrupt.exchange(true)) {
    // Added before the change is queued, or queued on the main queue ahead of any interrupt that
    // comes later: an interrupt always finds the library's handler once a change may be under way.
    auto stopOnInterrupt = [weakSelf = weak_from_this()] {
      const auto application = UIApplication::sharedApplication();
      application->addInterruptHandler([weakSelf] {
        if (auto self = weakSelf.lock())
          self->stopChanges();
      });
      // A program that changed the library leaves its database file whole without the log.
      application->addWillTerminateHandler([weakSelf] {
        if (auto self = weakSelf.lock())
          self->checkpoint();
      });
    };
    if (isMainThread())
      stopOnInterrupt();
    else
      DispatchQueue::main()->async(std::move(stopOnInterrupt));
  }
  {
    std::lock_guard lock(m_waitingMutex);
    m_waiting.push_back({std::move(changeBlock), std::move(completion)});
  }
  // One turn of the queue for each change; a turn whose change an earlier group took finds
  // nothing left, or the changes asked for since.
  m_queue->async([self = shared_from_this()] { self->commitWaitingChanges(); });
}

void PHPhotoLibrary::commitWaitingChanges() {
  std::vector<WaitingChange> waiting;
  {
    std::lock_guard lock(m_waitingMutex);
    while (!m_waiting.empty() && waiting.size() < kMaxChangesPerGroup) {
      waiting.push_back(std::move(m_waiting.front()));
      m_waiting.pop_front();
    }
  }
  if (waiting.empty())
    return;
  std::deque<PhotoLibraryChange> changes(waiting.size());
  std::vector<const PhotoLibraryChange*> group;
  for (size_t i = 0; i < waiting.size(); ++i) {
    changes[i].collect(waiting[i].block);
    group.push_back(&changes[i]);
  }
  std::vector<NSErrorPtr> errors = applyChanges(group);
  for (size_t i = 0; i < waiting.size(); ++i) {
    if (!waiting[i].completion)
      continue;
    DispatchQueue::global()->async(
        [completion = std::move(waiting[i].completion), error = errors[i]]() mutable {
          std::move(completion)(error == nullptr, error);
        });
  }
}

std::vector<NSErrorPtr> PHPhotoLibrary::applyChanges(
    const std::vector<const PhotoLibraryChange*>& group) {
  NSErrorPtr error;
  if (m_stopped)
    return std::vector<NSErrorPtr>(
        group.size(),
        NSError::make(PHPhotosErrorDomain, PHPhotosErrorUserCancelled,
                      "The photo library takes no more changes: the program was interrupted."));
  auto store = this->store(&error);
  if (store && m_checksAccess) {
    const std::string client = clientIdentifier();
    PHAuthorizationStatus status = store->authorizationStatus(client);
    if (status == PHAuthorizationStatusRestricted)
      error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorAccessRestricted,
                            "Access to the photo library is restricted for " + client + ".");
    else if (status != PHAuthorizationStatusAuthorized)
      error = NSError::make(PHPhotosErrorDomain, PHPhotosErrorAccessUserDenied,
                            "The user has not allowed " + client + " to change the photo library.");
  }
  if (!store || error)
    return std::vector<NSErrorPtr>(group.size(), error);
  return store->commit(group);
}

void PHPhotoLibrary::stopChanges() {
  m_stopped = true;
  std::shared_ptr<PhotoLibraryStore> store;
  {
    std::lock_guard lock(m_storeMutex);
    store = m_store;
  }
  if (!store)
    return;
  if (!store->stopChanges(kStopPatience)) {
    NSLog("The photo library was still changing %lld seconds after the interrupt",
          static_cast<long long>(kStopPatience.count()));
    return;
  }
  checkpoint();
}

void PHPhotoLibrary::checkpoint() {
  std::shared_ptr<PhotoLibraryStore> store;
  {
    std::lock_guard lock(m_storeMutex);
    store = m_store;
  }
  if (store && !store->checkpoint())
    NSLog("The photo library is in use by another program: its log is folded in later");
}

std::shared_ptr<PhotoLibraryStore> PHPhotoLibrary::store(NSErrorPtr* error) {
  std::lock_guard lock(m_storeMutex);
  if (!m_store) {
    m_store = PhotoLibraryStore::open(m_directory, error);
    // Opened just as an interrupt came: the stop found no store to stop.
    if (m_store && m_stopped)
      m_store->stopChanges(std::chrono::milliseconds(0));
  }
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
