#include "backup/backup.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backup/sealed_stream.h"
#include "device/device_identity.h"
#include "json/json_writer.h"
#include "platform/app_dirs.h"
#include "platform/data_lock.h"
#include "platform/swap_guard.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "state/app_state_store.h"
#include "state/records.h"
#include "testing/scratch_dir.h"

namespace ombrevo::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassphrase = "correct horse battery staple";

// Every file below `dir`, by its path relative to it, with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), dir).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct CrashHere {};

class BackupTest : public testing::ScratchDirTest {
 protected:
  BackupOptions fast() const {
    BackupOptions options;
    options.limits = fastest_limits_for_tests();
    return options;
  }

  // Three clients with saved takes, a sparse video of `big_video` bytes with data at its ends,
  // and `trials` trials, some with notes and take paths.
  void make_data_folder(std::uint64_t big_video, int trials) {
    fs::create_directories(patients_dir());
    state::DesktopAppState workspace;
    const std::string root = platform::path_to_utf8(app_dir());
    const char* ids[] = {"0b1c6d2e-0000-4000-8000-000000000001",
                         "0b1c6d2e-0000-4000-8000-000000000002",
                         "0b1c6d2e-0000-4000-8000-000000000003"};
    for (int i = 0; i < 3; ++i) {
      workspace.patients.push_back(
          {ids[i], "Client \xC3\x9C" + std::to_string(i), std::nullopt, "notes\n", "t", "t"});
      std::string folder = root + "/patients/" + ids[i];
      std::string video = folder + "/level-" + std::to_string(i + 1) + "-composite-1.webm";
      std::string poster = folder + "/level-" + std::to_string(i + 1) + "-composite-poster-1.png";
      write_file(platform::path_from_utf8(video), "video " + std::to_string(i));
      write_file(platform::path_from_utf8(poster), "poster " + std::to_string(i));
      workspace.progress.push_back({ids[i], i + 1, true, "2027-01-01T10:00:00.000Z", std::nullopt,
                                    std::nullopt, video, "video/webm", poster});
    }
    // A take kept outside the data folder stays named as it was.
    workspace.progress[2].recordingPath = "/media/usb/elsewhere.webm";
    ASSERT_TRUE(state::save_app_state(env(), workspace));
    fs::path big = patients_dir() / ids[0] / "level-9-composite-2.webm";
    {
      std::ofstream out(big, std::ios::binary);
      out << "start";
      if (big_video > 10) {
        out.seekp(static_cast<std::streamoff>(big_video - 3));
        out << "end";
      }
    }
    Result<record::ClinicalRecord> store =
        record::ClinicalRecord::open(app_dir() / record::kClinicalRecordFileName, {});
    ASSERT_TRUE(store) << store.error();
    for (int i = 0; i < trials; ++i) {
      std::string take = root + "/patients/" + ids[i % 3] + "/level-1-composite-1.webm";
      std::string note = "note " + std::to_string(i);
      ASSERT_TRUE(
          store->record_trial({ids[i % 3], 1 + i % 100, "correct", "verbal",
                               i % 2 == 0 ? std::optional<std::string_view>(note) : std::nullopt,
                               i % 5 == 0 ? std::optional<std::string_view>(take) : std::nullopt}));
    }
  }

  fs::path backup_now() {
    fs::create_directories(root() / "out");
    Result<WrittenBackup> written = write_backup(app_dir(), root() / "out", kPassphrase, fast());
    EXPECT_TRUE(written) << (written ? "" : written.error());
    return written ? written->path : fs::path();
  }

  fs::path other_dir() const { return root() / "other" / "com.ombrevo.desktop"; }
  platform::Env other_env() const {
    platform::Env other = env();
    other.app_data_dir = other_dir();
    return other;
  }

  // A target data folder that already holds a workspace and this computer's identifier, and that
  // a window has run on (its lock file).
  void make_other_folder() {
    write_file(other_dir() / platform::DataFolderLock::kFileName, "");
    write_file(other_dir() / "desktop-state.json",
               R"({"patients":[],"progress":[],"activePatientId":null})");
    write_file(other_dir() / device::kDeviceUuidFileName, "this-computer");
    write_file(other_dir() / "patients" / "old" / "old.webm", "old take");
  }

  static std::vector<record::Trial> trials_in(const fs::path& data_root, std::string_view patient) {
    Result<record::ClinicalRecord> store = record::ClinicalRecord::open(
        data_root / platform::kAppIdentifier / record::kClinicalRecordFileName, {});
    EXPECT_TRUE(store) << store.error();
    if (!store) return {};
    Result<std::vector<record::Trial>> trials =
        store->list_trials(patient, std::nullopt, std::nullopt);
    EXPECT_TRUE(trials);
    return trials ? *trials : std::vector<record::Trial>{};
  }
};

TEST_F(BackupTest, RoundTripIntoAnotherFolderKeepsEveryFileTrialAndPlayablePath) {
  make_data_folder(96ull * 1024 * 1024, 500);
  const auto before = snapshot(app_dir());
  fs::path file = backup_now();
  EXPECT_EQ(file.filename(), backup_file_name(file.filename().string().substr(15, 10), 0));
#ifndef _WIN32  // On Windows the file keeps the access rules of the folder it is made in.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  make_other_folder();

  Result<BackupSummary> summary = read_backup_summary(file, kPassphrase);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->clients, 3);
  EXPECT_EQ(summary->trials, 500);
  EXPECT_EQ(summary->videos, 4);

  Result<RestoreOutcome> restored = restore_backup(file, kPassphrase, other_dir());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->pathsLeftAsTheyWere, std::vector<std::string>{"/media/usb/elsewhere.webm"});
  EXPECT_EQ(snapshot(restored->keptAside)["patients/old/old.webm"], "old take");

  auto after = snapshot(other_dir());
  EXPECT_EQ(after[device::kDeviceUuidFileName], "this-computer");
  for (const auto& [path, content] : before) {
    if (path == "desktop-state.json" || path.starts_with("clinical-record") ||
        path.starts_with("backups/") || path == device::kDeviceUuidFileName) {
      continue;
    }
    EXPECT_TRUE(after[path] == content) << path;
  }
  EXPECT_FALSE(after.count("patients/old/old.webm"));

  // The workspace is the backed-up one, its takes named below the new folder.
  Result<state::DesktopAppState> original = [&] { return state::load_app_state(env()); }();
  ASSERT_TRUE(original);
  Result<state::DesktopAppState> moved = state::load_app_state(other_env());
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_EQ(moved->progress.size(), 3u);
  EXPECT_EQ(moved->patients, original->patients);
  const std::string old_root = platform::path_to_utf8(app_dir());
  const std::string new_root = platform::path_to_utf8(other_dir());
  // The part below the data folder, with this system's separators.
  auto moved_path = [&](const std::string& path) {
    return platform::path_to_utf8(
        platform::path_from_utf8(new_root + path.substr(old_root.size())).make_preferred());
  };
  for (std::size_t i = 0; i < 3; ++i) {
    state::DesktopPatientProgress expected = original->progress[i];
    expected.compositePath = moved_path(*expected.compositePath);
    expected.compositePosterPath = moved_path(*expected.compositePosterPath);
    EXPECT_EQ(moved->progress[i], expected) << i;
    EXPECT_TRUE(fs::exists(platform::path_from_utf8(*moved->progress[i].compositePath)));
  }

  // Every trial, its take path moved too.
  for (const state::DesktopPatient& patient : original->patients) {
    std::vector<record::Trial> was = trials_in(root() / "data", patient.id);
    std::vector<record::Trial> now = trials_in(root() / "other", patient.id);
    ASSERT_EQ(was.size(), now.size());
    for (std::size_t i = 0; i < was.size(); ++i) {
      if (was[i].takePath) was[i].takePath = moved_path(*was[i].takePath);
      EXPECT_EQ(now[i], was[i]);
    }
  }

  // The passphrase is nowhere in the clear.
  for (const fs::path& dir : {app_dir(), other_dir(), root() / "out"}) {
    for (const auto& [path, content] : snapshot(dir)) {
      EXPECT_EQ(content.find(kPassphrase), std::string::npos) << path;
    }
  }
}

TEST_F(BackupTest, NumbersTheNameAndNeverReplacesAFile) {
  make_data_folder(0, 0);
  EXPECT_EQ(last_backup_time(app_dir()), std::nullopt);
  fs::path first = backup_now();
  fs::path second = backup_now();
  EXPECT_NE(first, second);
  EXPECT_EQ(second.filename().string(),
            backup_file_name(first.filename().string().substr(15, 10), 1));
  write_file(root() / "out" / "mine.bin", "keep");
  Result<WrittenBackup> named =
      write_backup(app_dir(), root() / "out" / "mine.bin", kPassphrase, fast());
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->path.filename(), "mine-1.bin");
  EXPECT_EQ(last_backup_time(app_dir()), named->summary.createdAt);
  EXPECT_EQ(read_file(root() / "out" / "mine.bin"), "keep");
}

TEST_F(BackupTest, ShortPassphraseAndCancelLeaveNoFile) {
  make_data_folder(4 * kChunkBytes, 0);
  fs::create_directories(root() / "out");
  EXPECT_EQ(write_backup(app_dir(), root() / "out", "123456789", fast()).error(),
            kPassphraseTooShort);
  std::atomic<bool> cancel = false;
  BackupOptions options = fast();
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t done, std::uint64_t) {
    if (done > kChunkBytes) cancel = true;
  };
  EXPECT_EQ(write_backup(app_dir(), root() / "out", kPassphrase, options).error(), kCancelled);
  EXPECT_TRUE(names_in(root() / "out").empty());
}

// Changes to the file that every restore must refuse with nothing on this computer changed.
class BackupRefusalTest : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    make_data_folder(3 * kChunkBytes + 17, 20);
    file_ = backup_now();
    bytes_ = read_file(file_);
    make_other_folder();
  }

  // Restores `bytes` as a backup file and checks that nothing beside or in the target changed.
  void expect_refused(const std::string& name, const std::string& bytes, const char* error,
                      const char* passphrase = kPassphrase) {
    fs::path changed = root() / "changed.ombrevo-backup";
    {
      std::ofstream out(changed, std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    const auto before = snapshot(root() / "other");
    const auto names = names_in(root() / "other");
    Result<RestoreOutcome> restored = restore_backup(changed, passphrase, other_dir());
    ASSERT_FALSE(restored) << name;
    EXPECT_EQ(restored.error(), error) << name;
    EXPECT_TRUE(snapshot(root() / "other") == before) << name;
    EXPECT_EQ(names_in(root() / "other"), names) << name;
  }

  // A backup file holding `plain` as its entry stream, sealed as the writer would.
  static std::string sealed(const std::string& plain) {
    Result<std::unique_ptr<Sealer>> sealer =
        Sealer::create(kPassphrase, fastest_limits_for_tests());
    EXPECT_TRUE(sealer);
    std::string out = (*sealer)->header();
    for (std::size_t at = 0;; at += kChunkBytes) {
      std::size_t take = std::min(kChunkBytes, plain.size() - at);
      bool last = at + take == plain.size();
      out += (*sealer)->seal(std::as_bytes(std::span(plain.data() + at, take)), last);
      if (last) return out;
    }
  }

  static std::string u32(std::uint64_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
  static std::string u64(std::uint64_t v) { return u32(v & 0xFFFFFFFF) + u32(v >> 32); }

  static std::string summary_record(std::uint32_t version = kFormatVersion) {
    BackupSummary summary;
    summary.formatVersion = version;
    summary.sourceDataDir = "/home/anna/.local/share/com.ombrevo.desktop";
    summary.totalBytes = 2;
    std::string json = summary_json(summary);
    return "S" + u32(json.size()) + json;
  }

  // One entry `path` holding "hi", and a manifest that names it with `sha` (the right one when
  // empty).
  static std::string one_entry(const std::string& path, std::string sha = "") {
    if (sha.empty()) {
      unsigned char digest[32];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>("hi"), 2);
      for (unsigned char byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        sha += kDigits[byte >> 4];
        sha += kDigits[byte & 0xF];
      }
    }
    BackupSummary summary;
    summary.sourceDataDir = "/home/anna/.local/share/com.ombrevo.desktop";
    summary.totalBytes = 2;
    std::string manifest = summary_json(summary);
    manifest.pop_back();
    manifest += R"(,"entries":[{"path":)" + json::json_string(path) + R"(,"size":2,"sha256":")" +
                sha + R"("}]})";
    return "F" + u32(path.size()) + path + u64(2) + "hi" + "M" + u32(manifest.size()) + manifest;
  }

  fs::path file_;
  std::string bytes_;
};

TEST_F(BackupRefusalTest, WrongPassphrase) {
  expect_refused("wrong passphrase", bytes_, kWrongPassphrase, "correct horse battery stapler");
}

TEST_F(BackupRefusalTest, FlippedByteAnywhere) {
  const std::size_t size = bytes_.size();
  // Magic, version, algorithm, limits, salt, stream header, key check, header hash, then the
  // first chunk's length and body, a middle chunk, the last chunk and the last byte.
  for (std::size_t at :
       {std::size_t{0}, std::size_t{16}, std::size_t{22}, std::size_t{26}, std::size_t{34},
        std::size_t{44}, std::size_t{60}, std::size_t{90}, std::size_t{120}, std::size_t{150},
        std::size_t{145}, std::size_t{160}, size / 2, size - 40, size - 1}) {
    std::string changed = bytes_;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    expect_refused("byte " + std::to_string(at) + " flipped", changed, kDamaged);
  }
}

TEST_F(BackupRefusalTest, CutOrExtended) {
  const std::size_t size = bytes_.size();
  for (std::size_t at :
       {std::size_t{0}, std::size_t{10}, std::size_t{23}, std::size_t{143}, std::size_t{144},
        std::size_t{148}, std::size_t{300}, size / 2, size - kChunkBytes, size - 17, size - 1}) {
    expect_refused("cut at " + std::to_string(at), bytes_.substr(0, at), kDamaged);
  }
  expect_refused("one byte more", bytes_ + "x", kDamaged);
  expect_refused("the file twice", bytes_ + bytes_, kDamaged);
}

TEST_F(BackupRefusalTest, NewerFormat) {
  // A newer layout keeps the first 24 bytes' form: magic, version and their check.
  std::string changed = bytes_;
  changed[16] = 2;
  unsigned char check[4];
  crypto_generichash(check, 4, reinterpret_cast<const unsigned char*>(changed.data()), 20, nullptr,
                     0);
  changed.replace(20, 4, reinterpret_cast<const char*>(check), 4);
  expect_refused("newer container", changed, kNewerVersion);
  expect_refused("newer content",
                 sealed(summary_record(kFormatVersion + 1) + one_entry("desktop-state.json")),
                 kNewerVersion);
}

TEST_F(BackupRefusalTest, EntriesThatMustNotBeWritten) {
  struct Case {
    const char* name;
    std::string plain;
  };
  const Case cases[] = {
      {"parent step", summary_record() + one_entry("patients/a/../../../escaped.txt")},
      {"absolute path", summary_record() + one_entry(platform::path_to_utf8(root() / "abs.txt"))},
      {"backslashes", summary_record() + one_entry("patients\\a\\..\\..\\escaped.txt")},
      {"device identifier", summary_record() + one_entry("device-uuid.txt")},
      {"hash differs", summary_record() + one_entry("patients/a/x.webm", std::string(64, '0'))},
      {"no manifest", summary_record() + one_entry("patients/a/x.webm").substr(0, 32)},
      {"no summary", one_entry("patients/a/x.webm")},
      {"same entry twice", summary_record() +
                               one_entry("patients/a/x.webm").substr(0, 1 + 4 + 17 + 8 + 2) +
                               one_entry("patients/a/x.webm")},
      {"unreadable workspace", summary_record() + one_entry("desktop-state.json")},
      {"not a record", summary_record() + one_entry("clinical-record.sqlite3")},
  };
  for (const Case& c : cases) {
    expect_refused(c.name, sealed(c.plain), kDamaged);
    EXPECT_FALSE(fs::exists(root() / "escaped.txt")) << c.name;
    EXPECT_FALSE(fs::exists(root() / "abs.txt")) << c.name;
  }
}

TEST_F(BackupRefusalTest, WhileAWindowHoldsTheDataFolder) {
  Result<std::optional<platform::DataFolderLock>> window =
      platform::DataFolderLock::try_acquire(other_dir());
  ASSERT_TRUE(window && *window);
  expect_refused("window open", bytes_, kWindowOpen);
}

TEST_F(BackupRefusalTest, FullDiskChangesNothing) {
  // A small file system of its own for the target (root can mount one; others skip).
  fs::path small = root() / "small";
  fs::create_directories(small);
  std::string mount = "mount -t tmpfs -o size=160k tmpfs '" + small.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small file system";
  struct Unmount {
    fs::path dir;
    ~Unmount() { (void)std::system(("umount '" + dir.string() + "'").c_str()); }
  } unmount{small};
  fs::path target = small / "com.ombrevo.desktop";
  write_file(target / "desktop-state.json", R"({"patients":[],"progress":[]})");
  write_file(target / platform::DataFolderLock::kFileName, "");
  const auto before = snapshot(small);
  Result<RestoreOutcome> restored = restore_backup(file_, kPassphrase, target);
  ASSERT_FALSE(restored);
  EXPECT_TRUE(restored.error().starts_with("Could not restore the backup: ")) << restored.error();
  EXPECT_TRUE(snapshot(small) == before);
  EXPECT_EQ(names_in(small), std::vector<std::string>{"com.ombrevo.desktop"});

  Result<WrittenBackup> written = write_backup(app_dir(), small, kPassphrase, fast());
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("Could not write the backup: ")) << written.error();
  EXPECT_EQ(names_in(small), std::vector<std::string>{"com.ombrevo.desktop"});
}

// A restore stopped at each step of the swap, as a crash would stop it: at the next start the
// data folder is whole, either the old one or the restored one, and nothing is left over.
TEST_F(BackupTest, CrashDuringRestoreLeavesOneWholeFolder) {
  make_data_folder(2 * kChunkBytes, 3);
  fs::path file = backup_now();
  struct Case {
    const char* step;
    bool restored;  // which folder the next start finds
  };
  for (const Case& c : {Case{"staged", false}, Case{"ready", false}, Case{"set aside", true}}) {
    fs::remove_all(root() / "other");
    make_other_folder();
    const auto old = snapshot(other_dir());
    RestoreOptions options;
    options.after_step = [&](std::string_view step) {
      if (step == c.step) throw CrashHere{};
    };
    EXPECT_THROW((void)restore_backup(file, kPassphrase, other_dir(), options), CrashHere);

    finish_interrupted_restore(other_dir());
    remove_backup_leftovers(other_dir());
    auto now = snapshot(other_dir());
    if (c.restored) {
      EXPECT_EQ(now["patients/0b1c6d2e-0000-4000-8000-000000000001/level-1-composite-1.webm"],
                "video 0")
          << c.step;
      EXPECT_EQ(now[device::kDeviceUuidFileName], "this-computer") << c.step;
    } else {
      EXPECT_TRUE(now == old) << c.step;
    }
    for (const std::string& name : names_in(root() / "other")) {
      EXPECT_TRUE(name == "com.ombrevo.desktop" ||
                  name.find(".before-restore-") != std::string::npos)
          << c.step << ": " << name;
    }
  }
}

// A window starting in the instant between setting the old folder aside and putting the
// restored one in its place waits for the swap, then owns the restored folder: it never creates
// an empty data folder that the restore could not replace.
TEST_F(BackupTest, AWindowStartingMidSwapWaitsAndOpensTheRestoredFolder) {
  make_data_folder(2 * kChunkBytes, 3);
  fs::path file = backup_now();
  make_other_folder();
  std::thread window;
  std::optional<Result<std::optional<platform::DataFolderLock>>> claimed;
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool done = false;
  auto tell = [&](bool& what) {
    std::lock_guard guard(mutex);
    what = true;
    changed.notify_all();
  };
  RestoreOptions options;
  options.after_step = [&](std::string_view step) {
    if (step != "set aside") return;
    EXPECT_FALSE(fs::exists(other_dir()));
    window = std::thread([&] {
      claimed = platform::try_acquire_between_swaps(other_dir(), [&] { tell(waiting); });
      tell(done);
    });
    // The swap goes on once the window waits for it (or, were it not held off, has claimed).
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting || done; });
  };
  Result<RestoreOutcome> restored = restore_backup(file, kPassphrase, other_dir(), options);
  ASSERT_TRUE(window.joinable());
  window.join();
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(claimed && *claimed && claimed->value().has_value());
  EXPECT_EQ(read_file(other_dir() / "patients" / "0b1c6d2e-0000-4000-8000-000000000001" /
                      "level-1-composite-1.webm"),
            "video 0");
  EXPECT_EQ(names_in(root() / "other").size(), 2u) << "the data folder and the one set aside";
}

TEST_F(BackupTest, CrashDuringBackupLeavesNoFileAndTheNextStartRemovesTheTemporaryOne) {
  make_data_folder(4 * kChunkBytes, 0);
  fs::create_directories(root() / "out");
  BackupOptions options = fast();
  options.progress = [](std::uint64_t done, std::uint64_t) {
    if (done > kChunkBytes) throw CrashHere{};
  };
  EXPECT_THROW((void)write_backup(app_dir(), root() / "out", kPassphrase, options), CrashHere);
  for (const std::string& name : names_in(root() / "out")) {
    EXPECT_FALSE(name.ends_with(".ombrevo-backup")) << name;
  }
  remove_backup_leftovers(app_dir());
  EXPECT_TRUE(names_in(root() / "out").empty());
  for (const std::string& name : names_in(app_dir())) {
    EXPECT_FALSE(name.starts_with(".clinical-record.backup-")) << name;
  }
}

// Backups made on Linux and on Windows restore on this system with every path that named the
// old data folder spelled for this one, whichever system made them.
TEST_F(BackupTest, RestoresABackupMadeOnEitherSystem) {
  struct Case {
    const char* file;
    const char* outside;  // a path outside the old data folder, kept as it was
  };
  const std::string id = "0b1c6d2e-0000-4000-8000-00000000f1x7";
  for (const Case& c : {Case{"from-linux.ombrevo-backup", "/media/usb/elsewhere.webm"},
                        Case{"from-windows.ombrevo-backup", "D:\\Media\\elsewhere.webm"}}) {
    fs::remove_all(root() / "other");
    make_other_folder();
    fs::path file = platform::path_from_utf8(OMBREVO_BACKUP_TESTDATA) / c.file;
    Result<RestoreOutcome> restored = restore_backup(file, "fixture passphrase", other_dir());
    ASSERT_TRUE(restored) << c.file << ": " << restored.error();
    EXPECT_EQ(restored->pathsLeftAsTheyWere, std::vector<std::string>{c.outside}) << c.file;

    Result<state::DesktopAppState> workspace = state::load_app_state(other_env());
    ASSERT_TRUE(workspace && workspace->progress.size() == 1) << c.file;
    const state::DesktopPatientProgress& progress = workspace->progress[0];
    fs::path take = platform::path_from_utf8(progress.compositePath.value_or(""));
    EXPECT_EQ(take.parent_path(), other_dir() / "patients" / id) << c.file;
    EXPECT_EQ(read_file(take), "take") << c.file;
    EXPECT_EQ(read_file(platform::path_from_utf8(progress.compositePosterPath.value_or(""))),
              "poster")
        << c.file;
    EXPECT_EQ(progress.recordingPath, c.outside) << c.file;
    std::vector<record::Trial> trials = trials_in(root() / "other", id);
    ASSERT_EQ(trials.size(), 1u) << c.file;
    EXPECT_EQ(trials[0].takePath, progress.compositePath) << c.file;
  }
}

}  // namespace
}  // namespace ombrevo::backup
