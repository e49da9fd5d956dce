#include "backup/backup_format.h"

#include <gtest/gtest.h>

namespace ombrevo::backup {
namespace {

TEST(BackupEntryPath, OnlyTheDataFolderFilesPass) {
  struct Case {
    const char* path;
    bool allowed;
  };
  const Case cases[] = {
      {"desktop-state.json", true},
      {"clinical-record.sqlite3", true},
      {"patients/0b1c/level-3-composite-1765700000.webm", true},
      {"patients/0b1c/sub/x.png", true},
      {"device-uuid.txt", false},
      {"instance.lock", false},
      {"backups/desktop-state-20261214T214000Z.json", false},
      {"patients/x.webm", false},  // not inside a client folder
      {"patients", false},
      {"", false},
      {"/etc/passwd", false},
      {"/desktop-state.json", false},
      {"patients/../desktop-state.json", false},
      {"patients/a/../../../etc/passwd", false},
      {"patients/./a/x", false},
      {"patients//a/x", false},
      {"patients/a/", false},
      {"patients\\a\\x.webm", false},
      {"patients/a\\..\\..\\x", false},
      {"C:/Windows/x", false},
      {"patients/a/x.webm:stream", false},
      {"patients/a/x.", false},
      {"patients/a/x ", false},
      {"patients/a/line\nbreak", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_entry_path(c.path), c.allowed) << c.path;
  }
}

TEST(BackupMediaPath, MovesBelowTheNewDataFolderAcrossSystems) {
  constexpr PathSystem L = PathSystem::kLinux;
  constexpr PathSystem W = PathSystem::kWindows;
  struct Case {
    const char* name;
    const char* path;
    const char* old_root;
    PathSystem old_system;
    const char* new_root;
    PathSystem new_system;
    const char* moved;  // nullptr: left as it was
  };
  const Case cases[] = {
      {"linux to linux, another user",
       "/home/anna/.local/share/com.ombrevo.desktop/patients/p/a.webm",
       "/home/anna/.local/share/com.ombrevo.desktop", L,
       "/home/ben/.local/share/com.ombrevo.desktop", L,
       "/home/ben/.local/share/com.ombrevo.desktop/patients/p/a.webm"},
      {"linux to windows", "/home/anna/.local/share/com.ombrevo.desktop/patients/p/a.webm",
       "/home/anna/.local/share/com.ombrevo.desktop", L,
       "C:\\Users\\Ben\\AppData\\Roaming\\com.ombrevo.desktop", W,
       "C:\\Users\\Ben\\AppData\\Roaming\\com.ombrevo.desktop\\patients\\p\\a.webm"},
      {"windows to linux",
       "C:\\Users\\Anna\\AppData\\Roaming\\com.ombrevo.desktop\\patients\\p\\a.png",
       "C:\\Users\\Anna\\AppData\\Roaming\\com.ombrevo.desktop", W,
       "/home/ben/d/com.ombrevo.desktop", L, "/home/ben/d/com.ombrevo.desktop/patients/p/a.png"},
      {"windows, other drive, other case, mixed separators",
       "c:/users/anna/appdata/roaming/COM.OMBREVO.DESKTOP\\patients/p\\a.webm",
       "C:\\Users\\Anna\\AppData\\Roaming\\com.ombrevo.desktop", W,
       "D:\\Profiles\\anna\\com.ombrevo.desktop\\", W,
       "D:\\Profiles\\anna\\com.ombrevo.desktop\\patients\\p\\a.webm"},
      {"linux compares letter case", "/home/Anna/d/patients/p/a.webm", "/home/anna/d", L, "/x", L,
       nullptr},
      {"sibling folder that merely begins alike", "/home/anna/d2/patients/p/a.webm", "/home/anna/d",
       L, "/x", L, nullptr},
      {"outside the data folder", "/media/usb/clip.webm", "/home/anna/d", L, "/x", L, nullptr},
      {"the data folder itself", "/home/anna/d", "/home/anna/d", L, "/x", L, nullptr},
      {"escaping with ..", "/home/anna/d/../../etc/passwd", "/home/anna/d", L, "/x", L, nullptr},
      {"relative path", "home/anna/d/patients/a.webm", "/home/anna/d", L, "/x", L, nullptr},
      {"backslash is a letter on linux", "/home/anna/d\\patients\\a.webm", "/home/anna/d", L, "/x",
       L, nullptr},
      {"network share", "\\\\server\\share\\d\\patients\\p\\a.webm", "\\\\server\\share\\d", W,
       "/x", L, "/x/patients/p/a.webm"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> moved =
        move_media_path(c.path, c.old_root, c.old_system, c.new_root, c.new_system);
    if (c.moved == nullptr) {
      EXPECT_FALSE(moved.has_value()) << c.name << ": " << moved.value_or("");
    } else {
      EXPECT_EQ(moved.value_or("<left as it was>"), c.moved) << c.name;
    }
  }
}

TEST(BackupFileName, NumberedBeforeTheExtension) {
  EXPECT_EQ(backup_file_name("2027-01-02", 0), "ombrevo-backup-2027-01-02.ombrevo-backup");
  EXPECT_EQ(backup_file_name("2027-01-02", 2), "ombrevo-backup-2027-01-02-2.ombrevo-backup");
}

TEST(BackupPassphrase, CountsCharactersNotBytes) {
  EXPECT_FALSE(passphrase_long_enough("123456789"));
  EXPECT_TRUE(passphrase_long_enough("1234567890"));
  // Nine letters of two bytes each: 18 bytes, but only nine characters.
  EXPECT_FALSE(passphrase_long_enough(
      "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
}

}  // namespace
}  // namespace ombrevo::backup
