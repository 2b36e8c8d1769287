#include "platform/photos/PHPhotoLibrary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "platform/photos/PHAssetChangeRequest.h"
#include "platform/photos/PHAssetCollectionChangeRequest.h"
#include "platform/photos/PHPhotosError.h"
#include "platform/photos/PhotoLibraryStore.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/NoTerminalInput.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/ScopedMainBundle.h"
#include "platform/testing/TemporaryPhotoLibrary.h"
#include "platform/testing/TestPictures.h"

namespace platform {
namespace {

using testing::NoTerminalInput;
using testing::TestPictures;

constexpr auto kBoundedWait = std::chrono::seconds(30);
constexpr const char* kClient = "com.lumetra.LumetraAction";

class PHPhotoLibraryTest : public ::testing::Test {
 protected:
  testing::ScopedMainBundle m_bundle{kClient, NSBundle::defaultResourceDirectory()};

  // The handler's status, and whether it ran on another thread than the request.
  std::pair<PHAuthorizationStatus, bool> requestAuthorization() {
    std::promise<std::pair<PHAuthorizationStatus, std::thread::id>> answer;
    PHPhotoLibrary::requestAuthorization(
        [&](PHAuthorizationStatus status) { answer.set_value({status, std::this_thread::get_id()}); });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(kBoundedWait), std::future_status::ready);
    auto [status, thread] = future.get();
    return {status, thread != std::this_thread::get_id()};
  }

  testing::TemporaryPhotoLibrary m_library;
};

TEST_F(PHPhotoLibraryTest, ChangeBlockAndCompletionRunOffTheCallerAfterItReturns) {
  std::promise<void> returned;
  std::shared_future<void> returnedFuture = returned.get_future().share();
  std::promise<std::pair<bool, std::thread::id>> blockRan;
  std::promise<std::pair<bool, std::thread::id>> completed;

  m_library.library()->performChanges(
      [&] {
        bool afterReturn = returnedFuture.wait_for(kBoundedWait) == std::future_status::ready;
        blockRan.set_value({afterReturn, std::this_thread::get_id()});
      },
      [&](bool success, NSErrorPtr) { completed.set_value({success, std::this_thread::get_id()}); });
  returned.set_value();

  auto blockFuture = blockRan.get_future();
  auto completionFuture = completed.get_future();
  ASSERT_EQ(completionFuture.wait_for(kBoundedWait), std::future_status::ready);
  auto [afterReturn, blockThread] = blockFuture.get();
  auto [success, completionThread] = completionFuture.get();
  EXPECT_TRUE(afterReturn);
  EXPECT_NE(blockThread, std::this_thread::get_id());
  EXPECT_TRUE(success);
  EXPECT_NE(completionThread, std::this_thread::get_id());
}

TEST_F(PHPhotoLibraryTest, AccessIsKeptPerProgramAndGuardsChanges) {
  NoTerminalInput noTerminal;
  const std::string picture = m_library.folder().file("a.jpg");
  ASSERT_TRUE(TestPictures::writeJPEG(picture, 8, 8));
  const struct {
    PHAuthorizationStatus status;
    std::optional<PHPhotosError> changeError;
  } cases[] = {
      {PHAuthorizationStatusNotDetermined, PHPhotosErrorAccessUserDenied},
      {PHAuthorizationStatusRestricted, PHPhotosErrorAccessRestricted},
      {PHAuthorizationStatusDenied, PHPhotosErrorAccessUserDenied},
      {PHAuthorizationStatusAuthorized, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    m_library.setAuthorizationStatus(kClient, c.status);
    m_library.setAuthorizationStatus("com.example.Other", PHAuthorizationStatusAuthorized);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), c.status);
    auto [answered, offThread] = requestAuthorization();
    EXPECT_EQ(answered, c.status);
    EXPECT_TRUE(offThread);
    // Another program of the user reads the same answer.
    EXPECT_EQ(PHPhotoLibrary::libraryAtPath(m_library.library()->directory())->store()->authorizationStatus(kClient),
              c.status);

    NSErrorPtr error = testing::TemporaryPhotoLibrary::performChangesAndWait(*PHPhotoLibrary::sharedPhotoLibrary(), [&] {
      PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
    });
    if (c.changeError) {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), *c.changeError);
      EXPECT_TRUE(m_library.store()->assets().empty());
    } else {
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(m_library.store()->assets().size(), 1u);
    }
  }
}

// The child half of the terminal test below: asks for access with the pseudo-terminal it was given
// as standard input and error, and exits with the answer.
TEST(PHPhotoLibraryTerminalChild, AskForAccess) {
  if (!std::getenv("LUMETRA_TERMINAL_CHILD"))
    GTEST_SKIP() << "runs as the child of PHPhotoLibraryTest.AsksAtATerminalOnceAndKeepsTheAnswer";
  testing::ScopedMainBundle bundle(kClient, NSBundle::defaultResourceDirectory());
  std::promise<PHAuthorizationStatus> answer;
  PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) { answer.set_value(status); });
  std::_Exit(answer.get_future().get());
}

TEST_F(PHPhotoLibraryTest, AsksAtATerminalOnceAndKeepsTheAnswer) {
  const std::string question = "Allow LumetraAction to add photos to your photo library? [y/N]";
  const struct {
    const char* typed;  // nothing typed: the answer is already kept
    PHAuthorizationStatus answer;
    bool asked;
    PHAuthorizationStatus kept;
  } cases[] = {
      {"\x04", PHAuthorizationStatusNotDetermined, true, PHAuthorizationStatusNotDetermined},  // end of input
      {"\n", PHAuthorizationStatusDenied, true, PHAuthorizationStatusDenied},
      {"", PHAuthorizationStatusDenied, false, PHAuthorizationStatusDenied},
      {"reset", PHAuthorizationStatusNotDetermined, false, PHAuthorizationStatusNotDetermined},
      {"  Yes \n", PHAuthorizationStatusAuthorized, true, PHAuthorizationStatusAuthorized},
      {"", PHAuthorizationStatusAuthorized, false, PHAuthorizationStatusAuthorized},
  };
  testing::ScopedEnvironment environment;
  environment.set("LUMETRA_TERMINAL_CHILD", "1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    if (std::string(c.typed) == "reset") {
      m_library.setAuthorizationStatus(kClient, PHAuthorizationStatusNotDetermined);
      continue;
    }
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    int user = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(user, 0);
    ASSERT_EQ(::write(terminal, c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
    auto child = testing::ChildProcess::spawn(
        "/proc/self/exe", {"--gtest_filter=PHPhotoLibraryTerminalChild.AskForAccess"}, {user, user, user});
    ::close(user);
    ASSERT_TRUE(child);
    // Read what the child shows while it runs, so a full terminal never holds it up.
    std::string shown;
    std::optional<int> status;
    const auto deadline = std::chrono::steady_clock::now() + kBoundedWait;
    while (!(status = child->wait(std::chrono::milliseconds(0))) && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{terminal, POLLIN, 0};
      if (::poll(&ready, 1, 50) > 0) {
        char buffer[4096];
        ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count > 0)
          shown.append(buffer, static_cast<size_t>(count));
      }
    }
    ::close(terminal);
    ASSERT_TRUE(status && WIFEXITED(*status)) << shown;
    EXPECT_EQ(WEXITSTATUS(*status), c.answer) << shown;
    EXPECT_EQ(shown.find(question) != std::string::npos, c.asked) << shown;
    EXPECT_EQ(m_library.store()->authorizationStatus(kClient), c.kept);
  }
}

TEST_F(PHPhotoLibraryTest, SharedLibraryFollowsTheUsersPlace) {
  auto first = PHPhotoLibrary::sharedPhotoLibrary();
  EXPECT_EQ(first->directory(), m_library.library()->directory());
  EXPECT_EQ(PHPhotoLibrary::sharedPhotoLibrary(), first);
  testing::TemporaryPhotoLibrary elsewhere;
  EXPECT_EQ(PHPhotoLibrary::sharedPhotoLibrary()->directory(), elsewhere.library()->directory());
}

TEST_F(PHPhotoLibraryTest, TwoLibrariesOnOneFolderChangeItTogether) {
  std::string albumId;
  ASSERT_EQ(m_library.performChangesAndWait([&] {
    albumId = PHAssetCollectionChangeRequest::creationRequestForAssetCollectionWithTitle("Shared")
                  ->placeholderForCreatedAssetCollection()
                  ->localIdentifier();
  }),
            nullptr);
  auto album = std::make_shared<PHAssetCollection>(albumId, "Shared", PHAssetCollectionTypeAlbum,
                                                   PHAssetCollectionSubtypeAlbumRegular);
  std::vector<std::shared_ptr<PHPhotoLibrary>> libraries{
      m_library.library(), PHPhotoLibrary::libraryAtPath(m_library.library()->directory())};
  constexpr int kChangesEach = 8;
  std::vector<std::string> pictures;
  for (int i = 0; i < kChangesEach; ++i) {
    pictures.push_back(m_library.folder().file("p" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(TestPictures::writeJPEG(pictures.back(), 64, 48, i));
  }

  std::vector<std::future<NSErrorPtr>> outcomes;
  for (int i = 0; i < kChangesEach; ++i) {
    for (const auto& library : libraries) {
      auto outcome = std::make_shared<std::promise<NSErrorPtr>>();
      outcomes.push_back(outcome->get_future());
      library->performChanges(
          [&, picture = pictures[i]] {
            auto asset = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(picture));
            PHAssetCollectionChangeRequest::changeRequestForAssetCollection(album)->addAssets(
                {asset->placeholderForCreatedAsset()});
          },
          [outcome](bool, NSErrorPtr error) { outcome->set_value(std::move(error)); });
    }
  }
  for (auto& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(kBoundedWait), std::future_status::ready);
    EXPECT_EQ(outcome.get(), nullptr);
  }
  auto store = m_library.store();
  EXPECT_EQ(store->assets().size(), 2u * kChangesEach);
  EXPECT_EQ(store->assetsInCollection(albumId).size(), 2u * kChangesEach);
}

}  // namespace
}  // namespace platform
