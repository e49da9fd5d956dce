#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "platform/app_dirs.h"
#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "testing/scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ombrevo::platform {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Puts an environment variable back when the test ends, also when an ASSERT returns early. An
// empty `saved_` stands for a variable to be unset.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name) {
    if (const char* v = ::getenv(name)) saved_ = v;
  }
  ~EnvironmentGuard() {
    if (saved_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, saved_.c_str(), 1);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::string saved_;
};

// A data home that is relative or empty is ignored and the folder below HOME is used. If HOME is
// unusable too, the result is the error "unknown path" and not a path relative to the working
// directory.
TEST(AppDirs, FollowsXdgDataHomeThenHome) {
  // Both variables are guarded before the loop, as each case overwrites or unsets the two of them.
  EnvironmentGuard data_home("XDG_DATA_HOME"), home("HOME");
  struct Case {
    const char* data_home;  // nullptr: unset
    const char* home;
    const char* expected;  // nullptr: "unknown path"
  };
  const Case cases[] = {
      {"/x/data", "/h", "/x/data/com.ombrevo.desktop"},
      {"relative", "/h", "/h/.local/share/com.ombrevo.desktop"},
      {"", "/h", "/h/.local/share/com.ombrevo.desktop"},
      {nullptr, "/h", "/h/.local/share/com.ombrevo.desktop"},
      {nullptr, nullptr, nullptr},
      {"relative", "also-relative", nullptr},
  };
  for (const Case& c : cases) {
    c.data_home ? ::setenv("XDG_DATA_HOME", c.data_home, 1) : ::unsetenv("XDG_DATA_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    // Here the roaming and the local folder are the same one, so both functions must give the same
    // answer.
    for (auto dir : {app_data_dir(), local_app_data_dir()}) {
      if (c.expected) {
        ASSERT_TRUE(dir.has_value()) << (c.data_home ? c.data_home : "(unset)");
        EXPECT_EQ(dir->string(), c.expected);
      } else {
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error(), "unknown path");
      }
    }
  }
}
#else
TEST(AppDirs, KnownFoldersWithTheApplicationIdentifier) {
  Result<fs::path> roaming = app_data_dir();
  Result<fs::path> local = local_app_data_dir();
  ASSERT_TRUE(roaming.has_value() && local.has_value());
  // Only the end is compared, because the start depends on the user's profile.
  EXPECT_TRUE(path_to_utf8(*roaming).ends_with("\\AppData\\Roaming\\com.ombrevo.desktop"))
      << path_to_utf8(*roaming);
  EXPECT_TRUE(path_to_utf8(*local).ends_with("\\AppData\\Local\\com.ombrevo.desktop"))
      << path_to_utf8(*local);
}
#endif

// Looks for the test program itself beside the reported folder, so the name below must follow the
// name of the test executable.
TEST(AppDirs, ResourceDirIsTheExecutablesFolder) {
  Result<fs::path> dir = resource_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
#ifdef _WIN32
  EXPECT_TRUE(fs::exists(*dir / "ombrevo_core_tests.exe"));
#else
  EXPECT_TRUE(fs::exists(*dir / "ombrevo_core_tests"));
#endif
}

TEST(Utf8, ValidityAndReplacement) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::string_view replaced;
  };
  // Each byte that fits no valid sequence becomes its own U+FFFD, so the cut-short pair E2 82
  // gives two of them. The literal after "a\xFF" is split because the b would otherwise be read as
  // part of the hex escape. The last case would decode to 0x110000, just above the highest code
  // point.
  const Case cases[] = {
      {"plain", true, "plain"},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.replaced;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.replaced);
  }
}

// Text must survive the way into a path and back, including characters outside the basic plane,
// which take two units in UTF-16.
TEST(Utf8, PathsRoundTripAsText) {
  for (std::string_view text :
       {"plain", "\xC3\x9Cnal-\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80 emoji", "a b.c"}) {
    fs::path path = path_from_utf8(text);
    EXPECT_EQ(path_to_utf8(path), text);
    // Joining adds the system's own separator, and the conversion must leave it as it is.
    EXPECT_EQ(path_to_utf8(fs::path("dir") / path),
              path_to_utf8(fs::path("dir")) + static_cast<char>(fs::path::preferred_separator) +
                  std::string(text));
  }
#ifdef _WIN32
  // Shows that the stored form is real UTF-16 and not the UTF-8 bytes widened one by one.
  EXPECT_EQ(path_from_utf8("\xC3\x9Cnal-\xE6\x97\xA5\xE6\x9C\xAC").native(),
            L"\u00DCnal-\u65E5\u672C");
  EXPECT_EQ(path_to_utf8(fs::path(std::wstring(L"a\xD800z"))), "a\xEF\xBF\xBDz")
      << "an unpaired surrogate becomes U+FFFD";
#endif
}

TEST(Files, ContainmentComparesWholeComponents) {
  struct Case {
    const char* dir;
    const char* path;
    bool inside;
  };
  // "patients2" begins with the text "patients" but is a different folder, so comparing plain
  // prefixes would be wrong. The folder counts as inside itself, and a separator at its end makes
  // no difference. Letter case matters on POSIX and not on Windows. The paths need not exist, as
  // only their text is compared.
  const Case cases[] = {
#ifdef _WIN32
      {"C:\\d\\patients", "C:\\d\\patients\\a\\f.webm", true},
      {"C:\\d\\patients", "C:\\d\\patients", true},
      {"C:\\d\\patients", "C:\\d\\patients2\\a\\f.webm", false},
      {"C:\\d\\patients", "C:\\d\\patient", false},
      {"C:\\d\\patients", "C:\\d", false},
      {"C:\\d\\patients", "C:\\e\\patients\\a", false},
      {"C:\\d\\patients\\", "C:\\d\\patients\\a", true},
      {"C:\\", "C:\\anything", true},
      // Letter case, drive-letter case, the verbatim prefix and either separator.
      {"C:\\d\\patients", "c:\\D\\PATIENTS\\a", true},
      {"\\\\?\\C:\\d\\patients", "C:\\d\\patients\\a", true},
      {"C:\\d\\patients", "\\\\?\\c:\\d\\patients\\a", true},
      {"C:\\d\\patients", "\\\\?\\C:\\d\\patients2\\a", false},
      {"C:\\d\\patients", "D:\\d\\patients\\a", false},
      {"C:/d/patients", "C:\\d\\patients\\a", true},
      {"\\\\host\\share\\patients", "\\\\?\\UNC\\host\\share\\patients\\a", true},
      {"\\\\host\\share\\patients", "\\\\other\\share\\patients\\a", false},
#else
      {"/d/patients", "/d/patients/a/f.webm", true},
      {"/d/patients", "/d/patients", true},
      {"/d/patients", "/d/patients2/a/f.webm", false},
      {"/d/patients", "/d/patient", false},
      {"/d/patients", "/d", false},
      {"/d/patients", "/e/patients/a", false},
      {"/d/patients/", "/d/patients/a", true},
      {"/", "/anything", true},
      {"/d/patients", "/d/Patients/a", false},
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_within(c.dir, c.path), c.inside) << c.dir << " vs " << c.path;
  }
}

TEST(Files, TemporaryNamesOfAReplace) {
  struct Case {
    const char* name;
    bool temporary;
  };
  // A match needs a dot, the file's name, another dot and exactly six letters or digits. The near
  // misses each break one part: five or seven characters, a hyphen, no leading dot, an X in place
  // of the second dot, or another file's name.
  const Case cases[] = {
      {".desktop-state.json.Ab12Cd", true},  {".desktop-state.json.ZZZZZZ", true},
      {".desktop-state.json.Ab12C", false},  {".desktop-state.json.Ab12Cde", false},
      {".desktop-state.json.Ab-2Cd", false}, {"desktop-state.json.Ab12Cd", false},
      {".desktop-state.jsonXAb12Cd", false}, {"desktop-state.unreadable-1700000000.json", false},
      {".device-uuid.txt.Ab12Cd", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_replace_temp_name("desktop-state.json", c.name), c.temporary) << c.name;
  }
}

class FilesTest : public testing::ScratchDirTest {};

TEST_F(FilesTest, LeftoversOfAReplaceAreRemovedByTheirExactNameOnly) {
  const fs::path file = root() / "desktop-state.json";
  write_file(file, "kept");
  // One name mixes letters and digits and the other has digits only; both are valid endings.
  const char* removed[] = {".desktop-state.json.Ab12Cd", ".desktop-state.json.000000"};
  const char* kept[] = {"desktop-state.unreadable-1700000000.json", ".desktop-state.json.Ab12C",
                        ".device-uuid.txt.Ab12Cd", ".desktop-state.json.Ab12Cd.x"};
  for (const char* name : removed) write_file(root() / name, "old");
  for (const char* name : kept) write_file(root() / name, "other");
  // "Folder" has six letters, so this name fits the pattern completely. Only the fact that it is a
  // folder keeps it from being removed.
  fs::create_directories(root() / ".desktop-state.json.Folder");

  remove_replace_leftovers(file);
  for (const char* name : removed) EXPECT_FALSE(fs::exists(root() / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(root() / name)) << name;
  EXPECT_TRUE(fs::is_directory(root() / ".desktop-state.json.Folder"));
  // The file itself has to survive the removal of its leftovers.
  EXPECT_EQ(read_file(file), "kept");
}

TEST_F(FilesTest, NewFileNeverReplacesAnEntry) {
  const fs::path file = root() / "take.webm";
  auto once = [](std::string_view text) {
    return [text, handed = false]() mutable -> std::string_view {
      if (handed) return {};
      handed = true;
      return text;
    };
  };
  Result<bool> first = write_new_file(file, once("first"));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(*first);
  Result<bool> second = write_new_file(file, once("second"));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(*second);
  EXPECT_EQ(read_file(file), "first");

  fs::create_directories(root() / "folder.webm");
  Result<bool> over_folder = write_new_file(root() / "folder.webm", once("x"));
  ASSERT_TRUE(over_folder.has_value()) << over_folder.error();
  EXPECT_FALSE(*over_folder);

  Result<bool> missing_folder = write_new_file(root() / "no" / "such.webm", once("x"));
  EXPECT_FALSE(missing_folder.has_value());
}

// Only where letter cases are not told apart is another spelling the same folder.
TEST_F(FilesTest, StoredSpellingIsToldOnlyWhenItDiffers) {
  fs::create_directories(root() / "p-1");
  EXPECT_EQ(stored_spelling_if_other(root() / "p-1"), std::nullopt);
  EXPECT_EQ(stored_spelling_if_other(root() / "p-2"), std::nullopt);
  std::optional<fs::path> other = stored_spelling_if_other(root() / "P-1");
  if (kWindows) {
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->native(), fs::path("p-1").native());
  } else {
    EXPECT_EQ(other, std::nullopt);
  }
}

#ifndef _WIN32
TEST_F(FilesTest, FilesMadePrivateWhateverTheUmaskAndLinksAreLeftAlone) {
  const fs::path record = root() / "record.sqlite3";
  const fs::path wide = root() / "wide-target";
  write_file(record.string() + "-wal", "");
  fs::permissions(record.string() + "-wal", fs::perms(0644));
  write_file(wide, "");
  fs::permissions(wide, fs::perms(0644));
  fs::create_symlink(wide, record.string() + "-shm");
  const mode_t old_umask = ::umask(0);
  Status made = make_file_private(record, {"-wal", "-shm", "-journal"});
  ::umask(old_umask);
  ASSERT_TRUE(made) << made.error();

  auto mode = [](const fs::path& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::all);
  };
  EXPECT_EQ(mode(record), 0600u) << "a missing file is created private";
  EXPECT_EQ(mode(record.string() + "-wal"), 0600u) << "a companion left wider is narrowed";
  EXPECT_EQ(mode(wide), 0644u) << "a link's target is never changed";
  EXPECT_FALSE(fs::exists(record.string() + "-journal")) << "a companion is never created";

  // The file itself left wider by hand is narrowed too.
  fs::permissions(record, fs::perms(0666));
  ASSERT_TRUE(make_file_private(record));
  EXPECT_EQ(mode(record), 0600u);
}
#endif

#ifdef _WIN32
TEST_F(FilesTest, CanonicalSpellsNamesAsStored) {
  fs::create_directories(root() / "Patients" / "p-1");
  write_file(root() / "Patients" / "p-1" / "Take.webm", "x");
  Result<fs::path> stored = platform::canonical(root() / "patients" / "P-1" / "take.WEBM");
  ASSERT_TRUE(stored.has_value()) << stored.error();
  Result<fs::path> base = platform::canonical(root());
  ASSERT_TRUE(base.has_value()) << base.error();
  EXPECT_EQ(stored->native(), (*base / "Patients" / "p-1" / "Take.webm").native());
  EXPECT_FALSE(stored->native().starts_with(L"\\\\?\\"));

  Result<fs::path> verbatim = platform::canonical(L"\\\\?\\" + base->native());
  ASSERT_TRUE(verbatim.has_value()) << verbatim.error();
  EXPECT_EQ(verbatim->native(), base->native());
  EXPECT_TRUE(is_within(*base, *stored));
}

TEST_F(FilesTest, ReplaceWaitsBrieflyForAnotherHolderAndOtherwiseKeepsTheOldContent) {
  const fs::path file = root() / "desktop-state.json";
  write_file(file, "old");
  // Share mode 0 keeps everyone else out, so the move onto the file fails for as long as this
  // handle is open.
  auto hold = [&] {
    return CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  // Counts the entries in the folder; more than one means that a temporary file was left behind.
  auto entries = [&] {
    return std::distance(fs::directory_iterator(root()), fs::directory_iterator());
  };

  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // The handle is held for the whole call, so this takes the full second of retries before it
  // gives up.
  Status refused = replace_file_atomically(file, "new");
  // Closed before the checks, since read_file() could not open the file while it is held.
  CloseHandle(held);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(entries(), 1) << "the temporary file is removed";

  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    // 200 ms is long enough for the first attempts to fail and well within the limit of one
    // second.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(held);
  });
  Status replaced = replace_file_atomically(file, "new");
  // Joined before the ASSERT, which may leave the function: destroying a thread that is still
  // joinable ends the whole program.
  release.join();
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(read_file(file), "new");
  EXPECT_EQ(entries(), 1);
}
#endif

TEST_F(FilesTest, ReplaceFlushesTheContentThenTheFolder) {
  std::vector<fs::path> flushed;
  Status replaced = replace_file_atomically(root() / "desktop-state.json", "x",
                                            [&](const fs::path& path) { flushed.push_back(path); });
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  ASSERT_EQ(flushed.size(), 2u);
  EXPECT_TRUE(is_replace_temp_name("desktop-state.json", path_to_utf8(flushed[0].filename())));
  EXPECT_EQ(flushed[1], root());
}

// The check works on the text alone, so it runs on every system. On Windows remove_file_within()
// depends on it and answers kOutside for a path with a fault.
TEST(Files, PathsThatWindowsRewritesAreNamed) {
  struct Case {
    const char* path;
    bool fault;
  };
  // Plain "." and ".." parts are accepted. Windows drops dots and spaces at the end of a name, so
  // "x." would open "x", and a colon after the name selects another stream of the same file.
  // Device prefixes and network paths count as faults too.
  const Case cases[] = {
      {"C:\\Users\\a\\patients\\p-1\\level-1-composite-1.webm", false},
      {"/home/a/patients/p-1/level-1-composite-1.webm", false},
      {"C:\\Users\\a\\patients\\p-1\\..\\..\\desktop-state.json", false},
      {"C:\\Users\\a\\patients\\.\\p-1\\x.webm", false},
      {"\\\\?\\C:\\Users\\a\\patients\\...\\desktop-state.json", true},
      {"\\\\.\\C:\\Users\\a\\x.webm", true},
      {"//?/C:/Users/a/x.webm", true},
      {"\\\\server\\share\\x.webm", true},
      {"\\??\\C:\\x.webm", true},
      {"C:\\Users\\a\\patients\\alice\\x.\\t.webm", true},
      {"C:\\Users\\a\\patients\\...\\x.webm", true},
      {"C:\\Users\\a\\patients\\alice \\t.webm", true},
      {"C:\\Users\\a\\patients\\alice\\t.webm.", true},
      {"C:\\Users\\a\\patients\\alice\\t.webm:hidden", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!windows_path_fault(c.path).empty(), c.fault) << c.path;
  }
}

class DataFolderLockTest : public testing::ScratchDirTest {};

TEST_F(DataFolderLockTest, OneHolderAtATimeAndFreeOnceReleased) {
  const fs::path data = root() / "data";
  {
    // The outcome has three forms: an error, an empty optional when someone else holds the lock,
    // and the lock itself. That is why the checks look at two levels.
    auto first = DataFolderLock::try_acquire(data);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->has_value());
    // The data folder did not exist before, so taking the lock has to create it as well.
    EXPECT_TRUE(fs::exists(data / "instance.lock"));
    // Another opening of the lock file, as a second copy would make.
    auto second = DataFolderLock::try_acquire(data);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_FALSE(second->has_value());
    // A moved lock is still held.
    DataFolderLock kept = std::move(**first);
    // Destroys the moved-from lock, which must not release what `kept` now owns. The third attempt
    // confirms this.
    first->reset();
    auto third = DataFolderLock::try_acquire(data);
    ASSERT_TRUE(third.has_value());
    EXPECT_FALSE(third->has_value());
  }
  // `kept` went out of scope with the block, which released the lock. The file may still exist, so
  // its presence alone does not mean that the lock is held.
  auto again = DataFolderLock::try_acquire(data);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->has_value());
  // Another folder has a lock of its own.
  auto other = DataFolderLock::try_acquire(root() / "other");
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->has_value());
  // A folder that cannot be made is an error, not "held".
  write_file(root() / "file", "x");
  // "file" is a plain file, so no folder can be created below it.
  EXPECT_FALSE(DataFolderLock::try_acquire(root() / "file" / "data").has_value());
}

// What another program can plant or take away in the data folder never lets a second copy in,
// and never lets a copy run without the lock: each case is either refused with a message that
// names the file or folder at fault, or still held by the first copy.
TEST_F(DataFolderLockTest, PlantedOrDeletedLockFileLetsNoSecondCopyIn) {
  const fs::path data = root() / "data";
  const fs::path lock_file = data / DataFolderLock::kFileName;
  const fs::path elsewhere = root() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string refusal;  // empty: not refused
  };
  const Case cases[] = {
      {"a folder named instance.lock", [&] { fs::create_directories(lock_file); },
       lock_file.string() + ": a folder stands in its place"},
#ifndef _WIN32
      {"a link to another file",
       [&] {
         write_file(elsewhere, "theirs");
         fs::create_symlink(elsewhere, lock_file);
       },
       lock_file.string() + ": a symbolic link stands in its place"},
      {"a link to a missing file", [&] { fs::create_symlink(elsewhere / "missing", lock_file); },
       lock_file.string() + ": a symbolic link stands in its place"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::remove_all(elsewhere);
    fs::create_directories(data);
    c.plant();
    auto lock = DataFolderLock::try_acquire(data);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), c.refusal);
    EXPECT_FALSE(fs::exists(elsewhere / "missing"));
    if (fs::is_regular_file(elsewhere)) {
      EXPECT_EQ(read_file(elsewhere), "theirs");
    }
  }

  // The lock file deleted while the first copy holds it (Windows refuses the deletion).
  fs::remove_all(data);
  auto first = DataFolderLock::try_acquire(data);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  std::error_code ignored;
  fs::remove(lock_file, ignored);
  auto second = DataFolderLock::try_acquire(data);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_FALSE(second->has_value());
  first->reset();
  auto after = DataFolderLock::try_acquire(data);
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_TRUE(after->has_value());
}

#ifndef _WIN32
TEST_F(DataFolderLockTest, DataFolderMustBeThisUsersOwnAndIsMadePrivate) {
  const fs::path data = root() / "data";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  {
    auto lock = DataFolderLock::try_acquire(data);
    ASSERT_TRUE(lock.has_value()) << lock.error();
    EXPECT_TRUE(lock->has_value());
    EXPECT_EQ(fs::status(data).permissions(), fs::perms::owner_all);
  }
  if (::geteuid() != 0) {
    std::cout << "skipped (needs root, to give the folder to the account nobody)\n";
    return;
  }
  // Made first by another account, as in a shared XDG_DATA_HOME.
  fs::remove(data / DataFolderLock::kFileName);
  fs::permissions(data, fs::perms::all);
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  auto lock = DataFolderLock::try_acquire(data);
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error(), data.string() + ": the folder belongs to another account");
  EXPECT_FALSE(fs::exists(data / DataFolderLock::kFileName));
  EXPECT_EQ(fs::status(data).permissions(), fs::perms::all);
}
#endif

TEST(DataFolderTag, SameForEverySpellingOfOneFolder) {
  const fs::path base = fs::temp_directory_path() / "Data";
  // The folder "x" is not created here, so the tag must not depend on it being there. The next
  // line adds only a separator at the end.
  EXPECT_EQ(data_folder_tag(base), data_folder_tag(base / "x" / ".."));
  EXPECT_EQ(data_folder_tag(base), data_folder_tag(base / ""));
  EXPECT_NE(data_folder_tag(base), data_folder_tag(base / "x"));
  EXPECT_EQ(data_folder_tag(base).size(), 8u + 16u);
}

TEST(TcpSocketOwner, FindsTheRowOfExactlyThatConnection) {
  // Rows as /proc/net/tcp and tcp6 print them: the listener, the server's end and the peer's end.
  const std::string tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:9C40 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "1 1 0 100 0 0 10 0\n"
      "   1: 0100007F:9C40 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 "
      "2 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:D431 0100007F:9C40 01 00000000:00000000 00:00000000 00000000 65534        0 "
      "3 1 0 20 4 30 10 -1\n"
      "   3: 0100007F:D433 0100007F:9C40 06 00000000:00000000 03:00001770 00000000     0        0 "
      "0 3 0000000000000000\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:D432 00000000000000000000000001000000:9C40 01 "
      "00000000:00000000 00:00000000 00000000  1000        0 4 1 0 20 4 30 10 -1\n";
  TcpEnd server_v4{false, {127, 0, 0, 1}, 0x9C40};
  TcpEnd peer_v4{false, {127, 0, 0, 1}, 0xD431};
  TcpEnd server_v6{true, {}, 0x9C40};
  server_v6.address[15] = 1;
  TcpEnd peer_v6 = server_v6;
  peer_v6.port = 0xD432;
  struct Case {
    const char* name;
    const std::string& table;
    TcpEnd local;
    TcpEnd remote;
    std::optional<unsigned> owner;
  };
  const Case cases[] = {
      {"the peer's own socket", tcp, peer_v4, server_v4, 65534u},
      {"the server's end is another row", tcp, server_v4, peer_v4, 0u},
      {"IPv6 loopback", tcp6, peer_v6, server_v6, 1000u},
      {"no such connection", tcp, TcpEnd{false, {127, 0, 0, 1}, 1}, server_v4, std::nullopt},
      {"an IPv4 end in the IPv6 table", tcp6, peer_v4, server_v4, std::nullopt},
      // Another account's closed socket in TIME_WAIT shows as uid 0: no owner is proven.
      {"a socket without an inode", tcp, TcpEnd{false, {127, 0, 0, 1}, 0xD433}, server_v4,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_tcp_socket_owner(c.table, c.local, c.remote), c.owner) << c.name;
  }
}

#ifdef __linux__
TcpEnd end_of(const sockaddr_in& address) {
  TcpEnd end;
  std::memcpy(end.address.data(), &address.sin_addr, 4);
  end.port = ntohs(address.sin_port);
  return end;
}

// The kernel's own answer for real loopback connections: this account's, another account's while
// it holds its socket, and another account's once it has closed it (no owner can be proven then,
// also when this process runs as root and the table shows uid 0).
TEST(TcpSocketOwner, AsksTheKernelForOneConnection) {
  struct Case {
    const char* name;
    bool as_nobody;
    bool closed_first;
    std::optional<unsigned> owner;
  };
  const Case cases[] = {
      {"this account", false, false, current_account()},
      {"another account", true, false, 65534u},
      {"another account's closed socket", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && ::geteuid() != 0) {
      std::cout << "skipped (needs root, to connect as the account nobody): " << c.name << "\n";
      continue;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(hold[1]);
      if (c.as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(4);
      if (!c.closed_first) {
        char byte;
        (void)!::read(hold[0], &byte, 1);  // until the parent has looked
      }
      _exit(0);
    }
    ::close(hold[0]);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    int status = 0;
    if (c.closed_first) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    size = sizeof local;
    ASSERT_EQ(::getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &size), 0);
    size = sizeof peer;
    ASSERT_EQ(::getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &size), 0);
    Result<std::optional<unsigned>> owner = tcp_socket_owner(end_of(peer), end_of(local));
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(*owner, c.owner);
    // The server's own end is this process's.
    EXPECT_EQ(tcp_socket_owner(end_of(local), end_of(peer)).value(), current_account());
    ::close(hold[1]);
    if (!c.closed_first) {
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(accepted);
    ::close(listener);
  }
}
#endif

#ifdef _WIN32
// A DLL planted beside the executable under a name the program asks for by name alone: found by
// the default search, never once the search is restricted; the shipped DLL still loads.
TEST(LibrarySearch, PlantedLibraryBesideTheExecutableIsNotLoaded) {
  Result<fs::path> folder = resource_dir();
  ASSERT_TRUE(folder) << folder.error();
  const fs::path planted = *folder / "ombrevo-planted-library.dll";
  fs::copy_file(*folder / "e_sqlite3.dll", planted, fs::copy_options::overwrite_existing);
  HMODULE found = LoadLibraryW(L"ombrevo-planted-library.dll");
  ASSERT_NE(found, nullptr) << "the default search should find the planted copy";
  FreeLibrary(found);

  restrict_library_search();
  EXPECT_EQ(LoadLibraryW(L"ombrevo-planted-library.dll"), nullptr);
  Result<void*> shipped = load_shipped_library("e_sqlite3.dll");
  ASSERT_TRUE(shipped) << shipped.error();
  EXPECT_NE(GetProcAddress(static_cast<HMODULE>(*shipped), "sqlite3_libversion"), nullptr);
  EXPECT_NE(library_function(*shipped, "sqlite3_libversion"), nullptr);
  EXPECT_EQ(library_function(*shipped, "ombrevo_no_such_function"), nullptr);
  std::error_code ignored;
  fs::remove(planted, ignored);
}
#endif

}  // namespace
}  // namespace ombrevo::platform
