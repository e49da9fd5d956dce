#include "shell/qt/single_instance.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ombrevo::shell::qt {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = SingleInstance::Claim;

// Short: a local socket's path has room for about 100 bytes.
fs::path scratch_dir() {
  // Derived from the running test's name, so SetUp(), data_dir() and TearDown() get the same path
  // on each call. The remainder keeps the number to six digits at most.
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return fs::temp_directory_path() /
         ("ombrevo-si-" + std::to_string(std::hash<std::string>()(name) % 1000000));
}

void process_events_for(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Sets environment variables for one test and puts them back afterwards.
class Environment {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Only the first set() of a name saves its value; a later one would otherwise save what the
    // test itself had put there.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // An empty optional means the variable was not set at all, so it is unset again rather than set
  // to an empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run that crashed never reached TearDown() and may have left its folder behind.
    fs::remove_all(scratch_dir());
    fs::create_directories(scratch_dir());
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  void TearDown() override { fs::remove_all(scratch_dir()); }
  fs::path data_dir() const { return scratch_dir() / "data"; }
  Environment env_;
};

TEST_F(SingleInstanceTest, LaterCopyHandsOverToTheFirst) {
  SingleInstance first(data_dir());
  ASSERT_EQ(first.claim(), Claim::kFirst);
  EXPECT_TRUE(fs::exists(data_dir() / "instance.lock"));
  int shown = 0;
  first.on_handover([&] { ++shown; });

  SingleInstance second(data_dir());
  QElapsedTimer clock;
  clock.start();
  // This thread is blocked inside claim() while the first copy, which belongs to the same thread,
  // has to answer: it works only because the listener has its own thread.
  EXPECT_EQ(second.claim(), Claim::kHandedOver);
  EXPECT_LT(clock.elapsed(), 1000);
  // Waits for the queued callback, for at most 100 rounds of up to 20 ms, about 2 s.
  for (int i = 0; i < 100 && shown == 0; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(shown, 1);

  // Another data folder has its own first copy.
  SingleInstance elsewhere(data_dir() / "other");
  EXPECT_EQ(elsewhere.claim(), Claim::kFirst);
}

// A data folder this copy cannot lock is never run on anyway: the copy is refused, and says why.
TEST_F(SingleInstanceTest, FolderPlantedAsTheLockFileRefusesTheCopy) {
  fs::create_directories(data_dir() / "instance.lock");
  SingleInstance copy(data_dir());
  EXPECT_EQ(copy.claim(), Claim::kRefused);
  EXPECT_EQ(copy.refusal(), "Ombrevo Desktop cannot use its data folder: " +
                                (data_dir() / "instance.lock").string() +
                                ": a folder stands in its place");
}

// Where later copies would find this one, another account must not be able to listen instead.
TEST_F(SingleInstanceTest, RunFolderOfAnotherAccountRefusesTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the folder to the account nobody";
  fs::create_directories(data_dir() / "run");
  fs::permissions(data_dir(), fs::perms::owner_all);
  ASSERT_EQ(::chown((data_dir() / "run").c_str(), 65534, 65534), 0);
  SingleInstance copy(data_dir());
  EXPECT_EQ(copy.claim(), Claim::kRefused);
  EXPECT_EQ(copy.refusal(),
            "Ombrevo Desktop cannot use its data folder: " + (data_dir() / "run").string() +
                ": not a private folder of this user");
}

TEST_F(SingleInstanceTest, LockOfAKilledCopyDelaysNothing) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Take the lock and die without releasing it, as a killed copy would.
    auto lock = platform::DataFolderLock::try_acquire(data_dir());
    // _exit() runs no destructors, so the lock object never releases anything itself; the exit
    // status tells the parent whether the lock was really taken.
    _exit(lock && lock->has_value() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(SingleInstance(data_dir()).claim(), Claim::kFirst);
  EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(SingleInstanceTest, AnOwnerThatDoesNotAnswerStillKeepsTheDataToItself) {
  auto held = platform::DataFolderLock::try_acquire(data_dir());  // held, but nobody listens
  ASSERT_TRUE(held && held->has_value());
  SingleInstance probe(data_dir(), 400ms);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(probe.claim(), Claim::kAlreadyOpen);
  // With nobody listening, hand_over() retries about every 50 ms until its 400 ms are over; 350
  // leaves some slack for timing.
  EXPECT_GE(clock.elapsed(), 350);
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(SingleInstanceTest, NeitherARuntimeFolderNorAPlantedFolderSplitsTheRule) {
  const fs::path runtime_a = scratch_dir() / "runtime-a";
  const fs::path runtime_b = scratch_dir() / "runtime-b";
  const fs::path shared = scratch_dir() / "shared";
  for (const fs::path& dir : {runtime_a, runtime_b, shared}) fs::create_directories(dir);
  fs::permissions(runtime_a, fs::perms::owner_all);
  fs::permissions(runtime_b, fs::perms::owner_all);
  // A runtime folder open to all, with a folder planted in it by another account (where this
  // test may hand one over) under the name the hand-over socket would take.
  fs::permissions(shared, fs::perms::all);
  const fs::path planted = shared / (platform::data_folder_tag(data_dir()) + ".socket");
  fs::create_directories(planted);
  // Without root the planted folder stays this account's own, and the case then covers just a name
  // already taken by a folder.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }

  struct Case {
    const char* name;
    std::optional<std::string> first_runtime;
    std::optional<std::string> second_runtime;
    Claim second;
  };
  const Case cases[] = {
      {"no runtime folder", std::nullopt, std::nullopt, Claim::kHandedOver},
      {"a runtime folder open to all, with a planted entry", shared.string(), shared.string(),
       Claim::kHandedOver},
      {"the same private runtime folder", runtime_a.string(), runtime_a.string(),
       Claim::kHandedOver},
      // The second copy cannot find the first's socket, but meets its lock.
      {"different runtime folders", runtime_a.string(), runtime_b.string(), Claim::kAlreadyOpen},
  };
  for (const Case& c : cases) {
    env_.set("XDG_RUNTIME_DIR", c.first_runtime);
    // Both copies end with each round, which frees the folder for the next case. The 500 ms limit
    // keeps the last case short, as its second copy asks until time runs out.
    SingleInstance first(data_dir(), 500ms);
    ASSERT_EQ(first.claim(), Claim::kFirst) << c.name;

    // socket_path() is worked out anew on each call, so it has to be read before the environment
    // changes for the second copy.
    EXPECT_NE(first.socket_path().toStdString(), planted.string()) << c.name;
    env_.set("XDG_RUNTIME_DIR", c.second_runtime);
    SingleInstance second(data_dir(), 500ms);
    EXPECT_EQ(second.claim(), c.second) << c.name;
  }
}

TEST_F(SingleInstanceTest, EightThousandIdleConnectionsLeaveOneWindow) {
  SingleInstance first(data_dir());
  ASSERT_EQ(first.claim(), Claim::kFirst);
  int shown = 0;
  first.on_handover([&] { ++shown; });
  const std::string path = first.socket_path().toStdString();

  // The child reports through this pipe once its connection attempts are over, so the second copy
  // starts while they are held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Same account: connect 8,000 times, send nothing, and hold on.
    rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Each held connection needs a descriptor, so the soft limit goes up to the hard one. If that
    // is still too low, the count falls short and the child reports 'n'.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::strncpy(to.sun_path, path.c_str(), sizeof to.sun_path - 1);
    int connected = 0;
    for (int i = 0; i < 8000; ++i) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) ++connected;
    }
    char done = connected == 8000 ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  // The parent has closed its own writing end, so a child that dies early makes read() return 0
  // instead of blocking for ever.
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(done, 'y');

  // While they are held: a later copy is handed over or told, never a second owner.
  SingleInstance second(data_dir());
  // Either answer is right. Idle peers can fill all 8 places, but each is dropped after 2 s, and
  // the second copy keeps asking for 3 s, so it may still get a turn.
  const Claim during = second.claim();
  EXPECT_TRUE(during == Claim::kHandedOver || during == Claim::kAlreadyOpen)
      << static_cast<int>(during);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // The owner still listens afterwards.
  process_events_for(100);
  EXPECT_EQ(SingleInstance(data_dir()).claim(), Claim::kHandedOver);
  process_events_for(200);
  // The last copy accounts for one call, and the second for another only if it was handed over.
  EXPECT_EQ(shown, during == Claim::kHandedOver ? 2 : 1);
}

}  // namespace
}  // namespace ombrevo::shell::qt
