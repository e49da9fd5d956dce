#include "media/client_media_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/files.h"
#include "platform/utf8.h"
#include "testing/scratch_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace ombrevo::media {
namespace {

namespace fs = std::filesystem;

// Besides the four known types, the table holds near misses: upper case, a codecs parameter and a
// leading blank. Each falls to "webm", because nothing is trimmed, folded or cut off before the
// comparison.
TEST(ClientMediaNames, ExtensionComparesTheWholeMimeType) {
  struct Case {
    std::string_view mime_type;
    std::string_view extension;
  };
  const Case cases[] = {
      {"video/quicktime", "mov"}, {"video/mp4", "mp4"},
      {"image/jpeg", "jpg"},      {"image/png", "png"},
      {"video/webm", "webm"},     {"video/webm;codecs=vp8,opus", "webm"},
      {"VIDEO/MP4", "webm"},      {"video/mp4;codecs=avc1", "webm"},
      {" video/mp4", "webm"},     {"", "webm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extension_for_mime_type(c.mime_type), c.extension) << c.mime_type;
  }
}

// The minus sign follows the separator directly, so level -3 gives two dashes in a row:
// "level--3-". Code that splits such a name at dashes has to expect that.
TEST(ClientMediaNames, FileNameKeepsTheSignOfTheLevel) {
  EXPECT_EQ(media_file_name(7, "composite", 1700000000, "webm"),
            "level-7-composite-1700000000.webm");
  EXPECT_EQ(media_file_name(-3, "composite-poster", 0, "png"), "level--3-composite-poster-0.png");
}

// The request holds views only. The tests pass literals or strings that live until the save has
// returned.
class ClientMediaStoreTest : public testing::ScratchDirTest {
 protected:
  SaveRequest request(std::string_view kind, std::string_view mime_type, std::string_view data,
                      std::int64_t level = 12) {
    return SaveRequest{"p-1", level, kind, mime_type, data};
  }
  // Lists one level only, in no fixed order, and throws when `dir` does not exist. A check for an
  // empty list therefore also proves that the folder is there.
  static std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    return files;
  }
};

TEST_F(ClientMediaStoreTest, ClientIdsThatAreNoPlainFolderNameAreRefusedBeforeAnythingExists) {
  for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                         std::string("a\\b"), std::string("/abs"), std::string("a\0b", 3)}) {
    Result<fs::path> folder = ensure_patient_media_directory(env(), id);
    ASSERT_FALSE(folder.has_value()) << id;
    EXPECT_TRUE(folder.error().starts_with("Could not create patient-specific media directory: "))
        << folder.error();
    Result<fs::path> saved = save_patient_video(env(), {id, 1, "composite", "", ""});
    ASSERT_FALSE(saved.has_value()) << id;
    EXPECT_TRUE(saved.error().starts_with("Could not create patient-specific media directory: "));
  }
  EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST(ClientFolderNames, OneRuleSafeOnLinuxAndWindows) {
  struct Case {
    std::string id;
    const char* fault;  // a part of the reason, or nullptr when the id is fine
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", nullptr},
      {"p-1", nullptr},
      {"\xC3\x9Cnal-\xE6\x97\xA5\xE6\x9C\xAC", nullptr},
      {"con-1", nullptr},
      {"com10", nullptr},
      {"a.b", nullptr},
      {".hidden", nullptr},
      {"C:evil", "\":\""},
      {"a:stream", "\":\""},
      {"a<b", "\"<\""},
      {"a>b", "\">\""},
      {"a\"b", "\"\"\""},
      {"a|b", "\"|\""},
      {"a?b", "\"?\""},
      {"a*b", "\"*\""},
      {"p-2.", "ends with a dot or a blank"},
      {"p-3 ", "ends with a dot or a blank"},
      {"...", "ends with a dot or a blank"},
      {"CON", "device name"},
      {"con", "device name"},
      {"Nul.webm", "device name"},
      {"aux .txt", "device name"},
      {"COM1", "device name"},
      {"lpt9.x", "device name"},
      {"COM\xC2\xB9", "device name"},
      {"CONIN$", "device name"},
      {"a\tb", "control character"},
      {"a\x7F", "control character"},
      {std::string("a\0b", 3), "control character"},
      {"a\xFF", "not valid UTF-8"},
      {"", "empty"},
      {"..", "relative folder"},
      {"a/b", "plain folder name"},
      {"a\\b", "plain folder name"},
      {std::string(255, 'a'), nullptr},
      {std::string(256, 'a'), "256 bytes long, longer than a folder name may be (255)"},
      // 128 two-byte letters: 128 characters, 256 bytes.
      {[] {
         std::string id;
         for (int i = 0; i < 128; ++i) id += "\xC3\x9C";
         return id;
       }(),
       "256 bytes long"},
      {std::string(100'000, 'p'), "100000 bytes long"},
  };
  for (const Case& c : cases) {
    std::string fault = client_folder_name_fault(c.id);
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, "") << c.id;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.id << ": " << fault;
    }
  }
}

TEST_F(ClientMediaStoreTest, IdsWindowsTreatsSpeciallyAreRefusedBeforeAnythingExists) {
  for (std::string id : {"C:evil", "p-2.", "p-3 ", "CON", "nul.txt", "COM1", "a:b", "a?b"}) {
    Result<fs::path> folder = ensure_patient_media_directory(env(), id);
    ASSERT_FALSE(folder.has_value()) << id;
    EXPECT_TRUE(folder.error().starts_with("Could not create patient-specific media directory: "))
        << folder.error();
    Result<fs::path> saved = save_patient_video(env(), {id, 1, "composite", "", ""});
    EXPECT_FALSE(saved.has_value()) << id;
  }
  EXPECT_FALSE(fs::exists(root() / "data"));
}

#ifdef _WIN32
TEST_F(ClientMediaStoreTest, IdsDifferingOnlyInLetterCaseDoNotShareAFolder) {
  ASSERT_TRUE(ensure_patient_media_directory(env(), "p-1").has_value());
  Result<fs::path> other = ensure_patient_media_directory(env(), "P-1");
  ASSERT_FALSE(other.has_value());
  EXPECT_TRUE(other.error().starts_with("Could not create patient-specific media directory: "))
      << other.error();
  EXPECT_FALSE(save_patient_video(env(), {"P-1", 1, "composite", "", ""}).has_value());
  EXPECT_TRUE(ensure_patient_media_directory(env(), "p-1").has_value());
}
#endif

TEST_F(ClientMediaStoreTest, EnsureCreatesTheClientFolder) {
  Result<fs::path> folder = ensure_patient_media_directory(env(), "p-1");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, patients_dir() / "p-1");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_TRUE(ensure_patient_media_directory(env(), "p-1").has_value())
      << "an existing folder is fine";
}

TEST_F(ClientMediaStoreTest, FolderCreationFailures) {
  write_file(patients_dir() / "p-1", "a file, not a folder");
  Result<fs::path> folder = ensure_patient_media_directory(env(), "p-1");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("Could not create patient-specific media directory: "))
      << folder.error();

  fs::remove_all(patients_dir());
  write_file(patients_dir(), "a file, not a folder");
  folder = ensure_patient_media_directory(env(), "p-1");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("Could not create patient media directory: "))
      << folder.error();
}

TEST_F(ClientMediaStoreTest, SaveWritesTheDecodedBytesUnderTheMediaName) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Result<fs::path> file =
      save_patient_video(env(), request("composite", "video/webm;codecs=vp8,opus", "aGVsbG8="));
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(file->parent_path(), patients_dir() / "p-1");
  const std::string name = file->filename().string();
  ASSERT_TRUE(name.starts_with("level-12-composite-")) << name;
  ASSERT_TRUE(name.ends_with(".webm")) << name;
  const long long seconds = std::stoll(name.substr(19, name.size() - 19 - 5));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, before + 5);
  EXPECT_EQ(read_file(*file), "hello");

  Result<fs::path> poster =
      save_patient_video(env(), request("composite-poster", "image/png", "", 0));
  ASSERT_TRUE(poster.has_value()) << poster.error();
  EXPECT_TRUE(poster->filename().string().starts_with("level-0-composite-poster-"));
  EXPECT_EQ(poster->extension(), ".png");
  EXPECT_EQ(fs::file_size(*poster), 0u);

  Result<fs::path> negative = save_patient_video(env(), request("recording", "video/mp4", "", -4));
  ASSERT_TRUE(negative.has_value()) << negative.error();
  EXPECT_TRUE(negative->filename().string().starts_with("level--4-recording-"));
  EXPECT_EQ(negative->extension(), ".mp4");
}

TEST_F(ClientMediaStoreTest, SaveFlushesTheFileAndEveryNameItAdded) {
  std::vector<fs::path> flushed;
  env().flushed = [&](const fs::path& path) { flushed.push_back(path); };
  // The first save creates "patients" and the client folder: both names reach the disk too.
  Result<fs::path> first = save_patient_video(env(), request("composite", "video/webm", "aGk="));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(flushed,
            (std::vector<fs::path>{*first, patients_dir() / "p-1", patients_dir(), app_dir()}));
  // A later save into the same folder adds one name only.
  flushed.clear();
  Result<fs::path> second = save_patient_video(env(), request("composite-poster", "image/png", ""));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(flushed, (std::vector<fs::path>{*second, patients_dir() / "p-1"}));
  // A refused save flushes nothing.
  flushed.clear();
  EXPECT_FALSE(save_patient_video(env(), request("composite", "video/webm", "a")).has_value());
  EXPECT_TRUE(flushed.empty());
  env().flushed = nullptr;
}

TEST_F(ClientMediaStoreTest, LargeSaveWritesEveryByte) {
  // Several of the decoder's pieces and a padded tail.
  std::string text;
  std::string bytes;
  for (int i = 0; i < 200000; ++i) text += "YWJj", bytes += "abc";
  text += "ZA==", bytes += "d";
  Result<fs::path> file = save_patient_video(env(), request("composite", "video/webm", text));
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_TRUE(read_file(*file) == bytes);

  // A fault in the last group still leaves no file behind.
  text[text.size() - 4] = '.';
  fs::remove(*file);
  Result<fs::path> refused = save_patient_video(env(), request("composite", "video/webm", text));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Could not decode recording data: invalid symbol '.' at position " +
                                 std::to_string(text.size() - 4));
  EXPECT_TRUE(files_in(patients_dir() / "p-1").empty());
}

TEST_F(ClientMediaStoreTest, SavesWithinOneSecondKeepEveryTake) {
  const char* contents[] = {"Zmlyc3Q=", "c2Vjb25k", "dGhpcmQ="};
  std::vector<fs::path> saved;
  for (const char* content : contents) {
    Result<fs::path> file = save_patient_video(env(), request("composite", "video/webm", content));
    ASSERT_TRUE(file.has_value()) << file.error();
    saved.push_back(*file);
  }
  EXPECT_EQ(read_file(saved[0]), "first");
  EXPECT_EQ(read_file(saved[1]), "second");
  EXPECT_EQ(read_file(saved[2]), "third");
  EXPECT_EQ(files_in(patients_dir() / "p-1").size(), 3u);
  // Within one second the later takes are numbered; a new second starts without a number.
  const std::string first = saved[0].stem().string();
  for (std::size_t take = 1; take < saved.size(); ++take) {
    const std::string name = saved[take].filename().string();
    if (saved[take].stem().string().starts_with(first + "-")) {
      EXPECT_EQ(name, first + "-" + std::to_string(take) + ".webm");
    }
  }
}

TEST_F(ClientMediaStoreTest, TakenNamesGetTheNextNumber) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Entries in the way of the names this save can take, a folder among them.
  for (long long s = now; s < now + 3; ++s) {
    const std::string stem = "level-1-composite-" + std::to_string(s);
    write_file(patients_dir() / "p-1" / (stem + ".webm"), "earlier");
    fs::create_directories(patients_dir() / "p-1" / (stem + "-1.webm"));
  }
  Result<fs::path> file = save_patient_video(env(), request("composite", "video/webm", "aGk=", 1));
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_TRUE(file->filename().string().ends_with("-2.webm")) << *file;
  EXPECT_EQ(read_file(*file), "hi");
  EXPECT_EQ(
      read_file(file->parent_path() /
                (file->stem().string().substr(0, file->stem().string().size() - 2) + ".webm")),
      "earlier");
}

TEST_F(ClientMediaStoreTest, RefusedSavesLeaveTheFolderButNoFile) {
  struct Case {
    const char* kind;
    const char* data;
    const char* error;
  };
  const Case cases[] = {
      {"Composite", "aGk=", "Unsupported patient video kind"},
      {"video", "aGk=", "Unsupported patient video kind"},
      {"composite", "aGk", "Could not decode recording data: "},
      {"composite", "aG\nk=", "Could not decode recording data: "},
      {"composite", "data:aGk=", "Could not decode recording data: "},
      {"composite", "aGk",
       "Could not decode recording data: invalid length 3: not a multiple of 4"},
  };
  for (const Case& c : cases) {
    Result<fs::path> file = save_patient_video(env(), request(c.kind, "video/webm", c.data));
    ASSERT_FALSE(file.has_value()) << c.kind << " " << c.data;
    EXPECT_TRUE(file.error().starts_with(c.error)) << file.error();
    EXPECT_TRUE(fs::is_directory(patients_dir() / "p-1"));
    EXPECT_TRUE(files_in(patients_dir() / "p-1").empty()) << c.kind << " " << c.data;
  }
}

#ifndef _WIN32
TEST_F(ClientMediaStoreTest, WriteFailureRemovesTheCutShortFile) {
  // A file size limit stops the write half-way (EFBIG instead of the signal).
  struct rlimit previous;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  void (*previous_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = previous;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result<fs::path> file =
      save_patient_video(env(), request("composite", "video/webm", "aGVsbG8gd29ybGQ="));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().starts_with("Could not save recording: ")) << file.error();
  EXPECT_TRUE(files_in(patients_dir() / "p-1").empty());
}
#endif

TEST_F(ClientMediaStoreTest, ListGivesThePlainFilesOfOneClientFolderByName) {
  const fs::path folder = patients_dir() / "p-1";
  write_file(folder / "level-7-composite-1700000100.webm", "video");
  write_file(folder / "level-7-composite-poster-1700000101.png", "png");
  write_file(folder / "inner" / "hidden.webm", "no");
  write_file(patients_dir() / "p-2" / "level-1-composite-1.webm", "other client");
#ifndef _WIN32
  write_file(app_dir() / "desktop-state.json", "{}");
  fs::create_symlink(app_dir() / "desktop-state.json", folder / "link.webm");
#endif
  Result<std::vector<MediaFileEntry>> listed = list_patient_media_files(env(), "p-1");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "level-7-composite-1700000100.webm");
  EXPECT_EQ((*listed)[0].path, folder / "level-7-composite-1700000100.webm");
  EXPECT_EQ((*listed)[0].size, 5u);
  EXPECT_EQ((*listed)[1].name, "level-7-composite-poster-1700000101.png");
  EXPECT_EQ((*listed)[1].size, 3u);
}

TEST_F(ClientMediaStoreTest, ListOfAMissingFolderIsEmptyAndCreatesNoFolder) {
  Result<std::vector<MediaFileEntry>> listed = list_patient_media_files(env(), "p-9");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_FALSE(fs::exists(patients_dir() / "p-9"));
}

TEST_F(ClientMediaStoreTest, ListRefusesIdsAndFoldersOutsideThePatientMediaDirectory) {
  for (std::string id : {std::string(""), std::string(".."), std::string("../x"),
                         std::string("a\\b"), std::string("CON")}) {
    Result<std::vector<MediaFileEntry>> listed = list_patient_media_files(env(), id);
    ASSERT_FALSE(listed.has_value()) << id;
    EXPECT_TRUE(listed.error().starts_with("Could not list patient media files: ")) << id;
  }
#ifndef _WIN32
  write_file(app_dir() / "elsewhere" / "secret.webm", "x");
  fs::create_directories(patients_dir());
  fs::create_directory_symlink(app_dir() / "elsewhere", patients_dir() / "p-link");
  Result<std::vector<MediaFileEntry>> linked = list_patient_media_files(env(), "p-link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), "Refused to list a folder outside the patient media directory.");
#endif
}

TEST_F(ClientMediaStoreTest, DeleteEmptyListCreatesThePatientMediaDirectory) {
  EXPECT_TRUE(delete_patient_media_files(env(), {}).has_value());
  EXPECT_TRUE(fs::is_directory(patients_dir()));
}

TEST_F(ClientMediaStoreTest, DeleteSkipsMissingEntriesAndDeletesEachOnce) {
  const fs::path a = patients_dir() / "p-1" / "a.webm";
  write_file(a, "a");
  Status deleted = delete_patient_media_files(
      env(), {a.string(), a.string(), (patients_dir() / "gone.webm").string(), "/no/such/file"});
  ASSERT_TRUE(deleted.has_value()) << deleted.error();
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(ClientMediaStoreTest, DeleteRefusesWhatLiesOutside) {
  const fs::path outside = app_dir() / "desktop-state.json";
  const fs::path sibling = app_dir() / "patients2" / "x.webm";
  const fs::path link = patients_dir() / "p-1" / "link.webm";
  write_file(outside, "{}");
  write_file(sibling, "x");
  fs::create_directories(link.parent_path());
  std::vector<fs::path> entries = {patients_dir() / "p-1" / ".." / ".." / "desktop-state.json",
                                   sibling, root() / "data"};
#ifndef _WIN32  // Symbolic links need a privilege that a Windows user does not have by default.
  fs::create_symlink(outside, link);
  entries.push_back(link);
#endif
  for (const fs::path& entry : entries) {
    Status deleted = delete_patient_media_files(env(), {entry.string()});
    ASSERT_FALSE(deleted.has_value()) << entry;
    EXPECT_EQ(deleted.error(), "Refused to delete a file outside the patient media directory.")
        << entry;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(sibling));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(link));
#endif
}

#ifdef _WIN32
TEST_F(ClientMediaStoreTest, DeletesActOnlyOnThePathTheyChecked) {
  // A folder named "..." in patients\ and a path that Windows would read another way.
  fs::create_directories(patients_dir() / "...");
  fs::create_directories(patients_dir() / "alice" / "x");
  const fs::path state = app_dir() / "desktop-state.json";
  const fs::path take = patients_dir() / "alice" / "x" / "t.webm";
  write_file(state, "{}");
  write_file(take, "t");
  const std::wstring patients = platform::canonical(patients_dir())->native();
  const std::wstring entries[] = {
      L"\\\\?\\" + patients + L"\\...\\..\\desktop-state.json",
      L"\\\\?\\" + patients + L"\\alice\\x\\t.webm",
      L"\\\\.\\" + patients + L"\\alice\\x\\t.webm",
      patients + L"\\alice\\x.\\t.webm",
      patients + L"\\alice\\x \\t.webm",
      patients + L"\\...\\..\\..\\desktop-state.json",
      patients + L"\\alice\\x\\t.webm::$DATA",
  };
  for (const std::wstring& entry : entries) {
    Status deleted = delete_patient_media_files(env(), {platform::path_to_utf8(entry)});
    ASSERT_FALSE(deleted.has_value()) << platform::path_to_utf8(entry);
    EXPECT_EQ(deleted.error(), "Refused to delete a file outside the patient media directory.");
  }
  EXPECT_EQ(read_file(state), "{}");
  EXPECT_EQ(read_file(take), "t");
  // The plain spelling of the same file is deleted.
  EXPECT_TRUE(delete_patient_media_files(env(), {platform::path_to_utf8(take)}).has_value());
  EXPECT_FALSE(fs::exists(take));
}
#endif

TEST_F(ClientMediaStoreTest, DeletingTheClientFolderRemovesEverythingInItAndNothingElse) {
  const fs::path folder = patients_dir() / "p-1";
  write_file(folder / "level-7-composite-100.webm", "first take");
  write_file(folder / "level-7-composite-poster-100.png", "poster");
  write_file(folder / "progress-report-2026-12-01-2026-12-31.pdf", "report");
  write_file(folder / "nested" / "deeper" / "x.tmp", "leftover");
  write_file(patients_dir() / "p-2" / "level-1-composite-1.webm", "other client");
  const fs::path outside = root() / "outside";
  write_file(outside / "keep.txt", "keep");
#ifndef _WIN32
  fs::create_symlink(outside, folder / "link-to-folder");
  fs::create_symlink(outside / "keep.txt", folder / "link-to-file");
#endif
  ASSERT_TRUE(delete_patient_media_directory(env(), "p-1").has_value());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_EQ(read_file(patients_dir() / "p-2" / "level-1-composite-1.webm"), "other client");
  // Nothing there any more is no failure.
  EXPECT_TRUE(delete_patient_media_directory(env(), "p-1").has_value());
}

TEST(ClientMediaNames, FilesOfOneScenario) {
  struct Case {
    const char* name;
    std::int64_t level;
    bool of_level;
  };
  const Case cases[] = {
      {"level-7-composite-100.webm", 7, true},
      {"level-7-composite-poster-100.png", 7, true},
      {"level-7-composite-100-2.webm", 7, true},
      {"level-7-recording-5.mp4", 7, true},
      {"level--3-composite-5.webm", -3, true},
      {"level-7-composite-100.webm", 70, false},
      {"level-70-composite-100.webm", 7, false},
      {"level-7-composite-.webm", 7, false},
      {"level-7-composite-100.pdf", 7, false},
      {"level-7-composite-10x.webm", 7, false},
      {"level-7-other-100.webm", 7, false},
      {"progress-report-2026-12-01-2026-12-31.pdf", 7, false},
      {"level-7-composite-100-.webm", 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_media_file_of_level(c.name, c.level), c.of_level) << c.name << " / " << c.level;
  }
}

TEST_F(ClientMediaStoreTest, DeletingAScenarioRemovesEveryTakeOfItAndKeepsReports) {
  const fs::path folder = patients_dir() / "p-1";
  for (const char* take : {"level-7-composite-100.webm", "level-7-composite-poster-100.png",
                           "level-7-composite-200.webm", "level-7-composite-poster-200.png"}) {
    write_file(folder / take, "take");
  }
  write_file(folder / "level-8-composite-100.webm", "other scenario");
  write_file(folder / "progress-report-2026-12-01-2026-12-31.pdf", "report");
  ASSERT_TRUE(delete_patient_level_media(env(), "p-1", 7).has_value());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    left.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"level-8-composite-100.webm",
                                            "progress-report-2026-12-01-2026-12-31.pdf"}));
  EXPECT_TRUE(delete_patient_level_media(env(), "p-2", 7).has_value());  // no folder: nothing to do
  EXPECT_FALSE(delete_patient_level_media(env(), "..", 7).has_value());
}

TEST_F(ClientMediaStoreTest, DeletingAClientFolderRefusesAnythingButThatFolder) {
  write_file(app_dir() / "desktop-state.json", "{}");
  write_file(patients_dir() / "a-file", "not a folder");
  const fs::path outside = root() / "outside";
  write_file(outside / "keep.txt", "keep");
#ifndef _WIN32
  fs::create_directory_symlink(outside, patients_dir() / "linked");
#endif
  struct Case {
    const char* id;
    const char* error_start;
  };
  const Case cases[] = {
      {"..", "Could not delete patient media directory: "},
      {"", "Could not delete patient media directory: "},
      {"p-1/../..", "Could not delete patient media directory: "},
      {"a-file", "Refused to delete a folder outside the patient media directory."},
#ifndef _WIN32
      {"linked", "Refused to delete a folder outside the patient media directory."},
#endif
  };
  for (const Case& c : cases) {
    Status deleted = delete_patient_media_directory(env(), c.id);
    ASSERT_FALSE(deleted.has_value()) << c.id;
    EXPECT_TRUE(deleted.error().starts_with(c.error_start)) << c.id << ": " << deleted.error();
  }
  EXPECT_EQ(read_file(app_dir() / "desktop-state.json"), "{}");
  EXPECT_EQ(read_file(patients_dir() / "a-file"), "not a folder");
  EXPECT_EQ(read_file(outside / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(patients_dir()));
}

TEST_F(ClientMediaStoreTest, FirstErrorStopsTheList) {
  const fs::path first = patients_dir() / "p-1" / "1.webm";
  const fs::path third = patients_dir() / "p-1" / "3.webm";
  const fs::path outside = root() / "outside.webm";
  write_file(first, "1");
  write_file(third, "3");
  write_file(outside, "o");
  Status deleted =
      delete_patient_media_files(env(), {first.string(), outside.string(), third.string()});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error(), "Refused to delete a file outside the patient media directory.");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(third));

  // A client folder passes the containment test but is no file.
  deleted = delete_patient_media_files(env(), {(patients_dir() / "p-1").string(), third.string()});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_TRUE(deleted.error().starts_with("Could not delete saved media file: "))
      << deleted.error();
  EXPECT_TRUE(fs::exists(third));
}

TEST_F(ClientMediaStoreTest, RelativeEntriesResolveAgainstTheCurrentDirectory) {
  const fs::path file = patients_dir() / "p-1" / "r.webm";
  write_file(file, "r");
  const fs::path previous = fs::current_path();
  fs::current_path(patients_dir());
  Status inside = delete_patient_media_files(env(), {"p-1/r.webm"});
  write_file(root() / "r.webm", "r");
  fs::current_path(root());
  Status outside = delete_patient_media_files(env(), {"r.webm"});
  fs::current_path(previous);
  EXPECT_TRUE(inside.has_value()) << inside.error();
  EXPECT_FALSE(fs::exists(file));
  ASSERT_FALSE(outside.has_value());
  EXPECT_TRUE(fs::exists(root() / "r.webm"));
}

}  // namespace
}  // namespace ombrevo::media
