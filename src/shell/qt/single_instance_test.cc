#include "shell/qt/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLockFile>
#include <filesystem>

namespace ombrevo::shell::qt {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

fs::path data_dir() {
  return fs::temp_directory_path() /
         ("ombrevo-instance-" +
          std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

TEST(SingleInstance, LaterCopyHandsOverToTheFirst) {
  SingleInstance first(data_dir());
  ASSERT_EQ(first.claim(), Claim::kFirst);
  int shown = 0;
  first.on_handover([&] { ++shown; });

  SingleInstance second(data_dir());
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(second.claim(), Claim::kHandedOver);
  EXPECT_LT(clock.elapsed(), 1000);
  for (int i = 0; i < 100 && shown == 0; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(shown, 1);

  // Another data folder has its own first copy.
  SingleInstance elsewhere(data_dir() / "other");
  EXPECT_EQ(elsewhere.claim(), Claim::kFirst);
}

TEST(SingleInstance, LockOfAKilledCopyDelaysNothing) {
  SingleInstance probe(data_dir());
  std::string lock_path = probe.lock_path().toStdString();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Take the lock and die without releasing it, as a killed copy would.
    QLockFile lock(QString::fromStdString(lock_path));
    _exit(lock.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(lock_path));

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(probe.claim(), Claim::kFirst);
  EXPECT_LT(clock.elapsed(), 1000);
}

TEST(SingleInstance, OwnerThatDoesNotAnswerIsPassedOver) {
  SingleInstance probe(data_dir(), 400ms);
  QLockFile held(probe.lock_path());  // held, but nobody listens
  ASSERT_TRUE(held.tryLock(0));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(probe.claim(), Claim::kPassedOver);
  EXPECT_GE(clock.elapsed(), 350);
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST(SingleInstance, ObeysOnlyAFolderOfTheUsersOwn) {
  // Without a runtime folder the lock and socket go to "ombrevo-<uid>" in the temporary folder,
  // which must be private: otherwise another account could answer for a copy of its own making.
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QByteArray tmpdir = qgetenv("TMPDIR");
  fs::path scratch = data_dir();
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  qunsetenv("XDG_RUNTIME_DIR");
  qputenv("TMPDIR", QByteArray::fromStdString(scratch.string()));
  fs::path own = scratch / ("ombrevo-" + std::to_string(::getuid()));

  EXPECT_EQ(SingleInstance(scratch / "data").claim(), Claim::kFirst);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::permissions(own, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  EXPECT_EQ(SingleInstance(scratch / "data").claim(), Claim::kPassedOver);
  fs::remove_all(own);
  fs::create_symlink(scratch, own);
  EXPECT_EQ(SingleInstance(scratch / "data").claim(), Claim::kPassedOver);

  if (runtime.isNull()) {
    qunsetenv("XDG_RUNTIME_DIR");
  } else {
    qputenv("XDG_RUNTIME_DIR", runtime);
  }
  if (tmpdir.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", tmpdir);
  }
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace ombrevo::shell::qt
