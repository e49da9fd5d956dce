#include "backup/backup.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "backup/background_hash.h"
#include "backup/background_writer.h"
#include "backup/read_ahead.h"
#include "backup/record_copy.h"
#include "device/device_identity.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/swap_guard.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "state/app_state_store.h"
#include "state/records.h"

#ifndef OMBREVO_APP_VERSION
#define OMBREVO_APP_VERSION "0.0.0"
#endif

namespace ombrevo::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgressNote = "backup-in-progress";
constexpr const char* kRestoringMark = ".restoring-";
constexpr const char* kRestoredMark = ".restored-";
constexpr const char* kAsideMark = ".before-restore-";
constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::uint32_t kMaxJsonBytes = 64u * 1024 * 1024;

// ---- Times ----------------------------------------------------------------------------------

struct CivilTime {
  int year, month, day, hour, minute, second;
};

CivilTime civil(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto seconds = floor<std::chrono::seconds>(now);
  auto day = floor<days>(seconds);
  year_month_day date{day};
  hh_mm_ss time{seconds - day};
  return {int(date.year()),          int(unsigned(date.month())), int(unsigned(date.day())),
          int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
}

std::string two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string iso_seconds(std::chrono::system_clock::time_point now) {
  CivilTime t = civil(now);
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + "T" + two(t.hour) + ":" +
         two(t.minute) + ":" + two(t.second) + "Z";
}

std::string date_only(std::chrono::system_clock::time_point now) {
  return iso_seconds(now).substr(0, 10);
}

std::string compact_stamp(std::chrono::system_clock::time_point now) {
  CivilTime t = civil(now);
  return std::to_string(t.year) + two(t.month) + two(t.day) + "T" + two(t.hour) + two(t.minute) +
         two(t.second) + "Z";
}

// ---- Small helpers --------------------------------------------------------------------------

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

std::string random_suffix() {
  std::array<std::byte, 6> bytes{};
  (void)platform::fill_random(bytes);
  return hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void put_u32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string record_bytes(char tag, std::string_view payload) {
  std::string out(1, tag);
  put_u32(out, payload.size());
  out += payload;
  return out;
}

bool is_video_name(std::string_view name) {
  for (std::string_view extension : {".webm", ".mp4", ".mov"}) {
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  }
  return false;
}

fs::path sibling(const fs::path& data_dir, std::string_view mark, std::string_view stamp) {
  fs::path dir = data_dir;
  if (!dir.has_filename()) dir = dir.parent_path();
  return dir.parent_path() / platform::path_from_utf8(platform::path_to_utf8(dir.filename()) +
                                                      std::string(mark) + std::string(stamp));
}

// Names beside `data_dir` that begin with its own name and `mark`.
std::vector<fs::path> siblings_marked(const fs::path& data_dir, std::string_view mark) {
  std::vector<fs::path> found;
  std::string prefix = platform::path_to_utf8(data_dir.filename()) + std::string(mark);
  std::error_code error;
  for (fs::directory_iterator it(data_dir.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (platform::path_to_utf8(it->path().filename()).starts_with(prefix)) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

void reached(const RestoreOptions& options, std::string_view step) {
  if (options.after_step) options.after_step(step);
}

// Renames a folder; tried again for about two seconds while another program (a virus scanner,
// an indexer) holds a file in it open, as Windows then refuses.
Status rename_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (int attempt = 0; attempt < 40; ++attempt) {
    fs::rename(from, to, error);
    if (!error) return ok();
    if (!platform::entry_exists(from)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Error(platform::describe_error(error));
}

struct Entry {
  std::string path;  // relative, "/" separated
  std::uint64_t size = 0;
  std::string sha256;  // hex
  bool operator==(const Entry&) const = default;
};

void append_summary_members(std::string& json, const BackupSummary& summary) {
  json += "\"formatVersion\":" + std::to_string(summary.formatVersion);
  json += ",\"appVersion\":" + json::json_string(summary.appVersion);
  json += ",\"createdAt\":" + json::json_string(summary.createdAt);
  json += ",\"sourceDataDir\":" + json::json_string(summary.sourceDataDir);
  json += ",\"sourceSystem\":" + json::json_string(system_name(summary.sourceSystem));
  json += ",\"clients\":" + std::to_string(summary.clients);
  json += ",\"trials\":" + std::to_string(summary.trials);
  json += ",\"videos\":" + std::to_string(summary.videos);
  json += ",\"totalBytes\":" + std::to_string(summary.totalBytes);
}

std::string manifest_json(const BackupSummary& summary, const std::vector<Entry>& entries) {
  std::string json = "{";
  append_summary_members(json, summary);
  json += ",\"entries\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) json += ',';
    json += "{\"path\":" + json::json_string(entries[i].path) +
            ",\"size\":" + std::to_string(entries[i].size) +
            ",\"sha256\":" + json::json_string(entries[i].sha256) + "}";
  }
  return json + "]}";
}

// Reads the summary members of a parsed summary or manifest; nullopt when one is missing or of
// the wrong type.
std::optional<BackupSummary> summary_from(const json::JsonValue& value) {
  using Type = json::JsonValue::Type;
  if (value.type != Type::kObject) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<std::int64_t> {
    const json::JsonValue* member = value.find(key);
    if (member == nullptr || member->type != Type::kInteger || member->integer < 0) {
      return std::nullopt;
    }
    return member->integer;
  };
  auto text = [&](const char* key) -> std::optional<std::string> {
    const json::JsonValue* member = value.find(key);
    if (member == nullptr || member->type != Type::kString) return std::nullopt;
    return std::string(member->text);
  };
  BackupSummary summary;
  auto version = integer("formatVersion");
  auto app = text("appVersion");
  auto created = text("createdAt");
  auto source = text("sourceDataDir");
  auto system_text = text("sourceSystem");
  auto clients = integer("clients");
  auto trials = integer("trials");
  auto videos = integer("videos");
  auto total = integer("totalBytes");
  if (!version || !app || !created || !source || !system_text || !clients || !trials || !videos ||
      !total) {
    return std::nullopt;
  }
  std::optional<PathSystem> system = parse_system_name(*system_text);
  if (!system) return std::nullopt;
  summary.formatVersion = static_cast<std::uint32_t>(*version);
  summary.appVersion = *app;
  summary.createdAt = *created;
  summary.sourceDataDir = *source;
  summary.sourceSystem = *system;
  summary.clients = *clients;
  summary.trials = *trials;
  summary.videos = *videos;
  summary.totalBytes = static_cast<std::uint64_t>(*total);
  return summary;
}

// ---- Writing --------------------------------------------------------------------------------

// One piece of the entry stream: bytes made when reached, or a file's content.
struct Segment {
  std::function<std::string()> make;
  fs::path file;
  std::size_t entry = 0;
};

// Hands out the file's pieces for platform::write_new_file(): the header, then one sealed chunk
// per call. A failure or a cancel is kept in `error` and ends the file early; the caller then
// removes it.
class BackupProducer {
 public:
  BackupProducer(Sealer& sealer, std::vector<Segment> segments, std::vector<Entry>& entries,
                 const BackupOptions& options, std::uint64_t total)
      : sealer_(sealer),
        segments_(std::move(segments)),
        entries_(entries),
        options_(options),
        total_(total) {
    plain_.resize(kChunkBytes);
  }
  ~BackupProducer() {
    close_file();
    sodium_memzero(plain_.data(), plain_.size());
  }

  std::string_view next() {
    if (!header_sent_) {
      header_sent_ = true;
      return sealer_.header();
    }
    if (done_) return {};
    if (options_.cancel != nullptr && options_.cancel->load()) return fail(kCancelled);
    std::size_t filled = 0;
    while (filled < plain_.size() && index_ < segments_.size()) {
      Result<std::size_t> got = fill(plain_.data() + filled, plain_.size() - filled);
      if (!got) return fail(got.error());
      filled += *got;
    }
    bool last = index_ == segments_.size();
    if (last) done_ = true;
    if (options_.progress) options_.progress(std::min(done_bytes_, total_), total_);
    return sealer_.seal(std::as_bytes(std::span(plain_.data(), filled)), last);
  }

  const std::string& error() const { return error_; }

 private:
  std::string_view fail(std::string error) {
    error_ = std::move(error);
    done_ = true;
    return {};
  }

  void close_file() { file_.reset(); }

  // Copies the next bytes of the current segment into `out`; moves on at its end.
  Result<std::size_t> fill(char* out, std::size_t room) {
    Segment& segment = segments_[index_];
    if (segment.make) {
      if (!made_) {
        pending_ = segment.make();
        pending_used_ = 0;
        made_ = true;
      }
      std::size_t take = std::min(room, pending_.size() - pending_used_);
      std::memcpy(out, pending_.data() + pending_used_, take);
      pending_used_ += take;
      if (pending_used_ == pending_.size()) {
        made_ = false;
        pending_.clear();
        ++index_;
      }
      return take;
    }
    Entry& entry = entries_[segment.entry];
    if (!file_) {
      file_ = std::make_unique<std::ifstream>(segment.file, std::ios::binary);
      if (!*file_) {
        return Error("Could not read the data folder: " + platform::path_to_utf8(segment.file));
      }
      left_ = entry.size;
    }
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, left_));
    file_->read(out, static_cast<std::streamsize>(want));
    auto got = static_cast<std::size_t>(file_->gcount());
    if (got != want) {
      close_file();
      return Error("Could not read the data folder: " + platform::path_to_utf8(segment.file) +
                   " changed while it was being backed up");
    }
    hash_.feed(std::string_view(out, got));
    left_ -= got;
    done_bytes_ += got;
    if (left_ == 0) {
      close_file();
      entry.sha256 = hash_.finish();
      ++index_;
    }
    return got;
  }

  Sealer& sealer_;
  std::vector<Segment> segments_;
  std::vector<Entry>& entries_;
  const BackupOptions& options_;
  std::uint64_t total_ = 0;
  std::uint64_t done_bytes_ = 0;
  std::string plain_;
  std::size_t index_ = 0;
  bool header_sent_ = false;
  bool done_ = false;
  std::string error_;
  std::string pending_;
  std::size_t pending_used_ = 0;
  bool made_ = false;
  std::unique_ptr<std::ifstream> file_;
  std::uint64_t left_ = 0;
  BackgroundHash hash_;
};

// The final name for a backup into `destination`, numbered past the names that exist.
Result<fs::path> choose_backup_path(const fs::path& destination,
                                    std::chrono::system_clock::time_point now) {
  std::error_code error;
  bool is_folder = fs::is_directory(destination, error);
  fs::path folder = is_folder ? destination : destination.parent_path();
  if (folder.empty()) folder = ".";
  std::string stem;
  std::string extension;
  if (!is_folder) {
    stem = platform::path_to_utf8(destination.stem());
    extension = platform::path_to_utf8(destination.extension());
    if (stem.empty()) return Error("Could not write the backup: no file name in the destination");
  }
  for (int number = 0; number < 10000; ++number) {
    fs::path candidate =
        is_folder
            ? folder / backup_file_name(date_only(now), number)
            : folder / platform::path_from_utf8(
                           stem + (number > 0 ? "-" + std::to_string(number) : "") + extension);
    Result<bool> exists = platform::query_exists(candidate);
    if (!exists) return Error("Could not write the backup: " + exists.error());
    if (!*exists) return candidate;
  }
  return Error("Could not write the backup: every numbered name is taken");
}

}  // namespace

std::string summary_json(const BackupSummary& summary) {
  std::string json = "{";
  append_summary_members(json, summary);
  return json + "}";
}

std::string restore_outcome_json(const RestoreOutcome& outcome) {
  std::string json = "{\"summary\":" + summary_json(outcome.summary) + ",\"keptAside\":";
  if (outcome.keptAside.empty()) {
    json += "null";
  } else {
    json += json::json_string(platform::path_to_utf8(outcome.keptAside));
  }
  json += ",\"pathsLeftAsTheyWere\":[";
  for (std::size_t i = 0; i < outcome.pathsLeftAsTheyWere.size(); ++i) {
    if (i > 0) json += ',';
    json += json::json_string(outcome.pathsLeftAsTheyWere[i]);
  }
  return json + "]}";
}

Result<WrittenBackup> write_backup(const fs::path& data_dir, const fs::path& destination,
                                   std::string_view passphrase, const BackupOptions& options) {
  if (!passphrase_long_enough(passphrase)) return Error(kPassphraseTooShort);
  BackupSummary summary;
  summary.appVersion = OMBREVO_APP_VERSION;
  summary.createdAt = iso_seconds(options.now);
  summary.sourceDataDir = platform::path_to_utf8(data_dir);
  summary.sourceSystem = this_system();

  std::vector<Entry> entries;
  std::vector<fs::path> sources;
  auto add = [&](std::string path, const fs::path& source) -> Status {
    std::error_code error;
    std::uint64_t size = fs::file_size(source, error);
    if (error) return Error("Could not read the data folder: " + platform::describe_error(error));
    entries.push_back({std::move(path), size, {}});
    sources.push_back(source);
    summary.totalBytes += size;
    return ok();
  };

  fs::path state_file = data_dir / state::kStateFileName;
  if (platform::entry_exists(state_file)) {
    Result<std::string> text = platform::read_whole_file(state_file);
    if (!text) return Error("Could not read the data folder: " + text.error());
    Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
    if (!json) return Error("Could not read the data folder: " + json.error());
    Result<state::DesktopAppState> workspace = state::read_app_state(*json, *text);
    if (!workspace) return Error("Could not read the data folder: " + workspace.error());
    summary.clients = static_cast<std::int64_t>(workspace->patients.size());
    if (Status added = add(state::kStateFileName, state_file); !added) return Error(added.error());
  }

  // The record's copy is plaintext: it stays in the private data folder, and only as long as
  // this backup runs.
  fs::path record_file = data_dir / record::kClinicalRecordFileName;
  fs::path record_copy =
      data_dir / platform::path_from_utf8(".clinical-record.backup-" + random_suffix());
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } record_copy_guard{record_copy};
  if (platform::entry_exists(record_file)) {
    if (Status copied = record::copy_record_file(record_file, record_copy); !copied) {
      return Error("Could not read the data folder: " + copied.error());
    }
    Result<std::int64_t> trials = count_trials(record_copy);
    if (!trials) return Error("Could not read the data folder: " + trials.error());
    summary.trials = *trials;
    if (Status added = add(record::kClinicalRecordFileName, record_copy); !added) {
      return Error(added.error());
    }
  }

  fs::path patients = data_dir / "patients";
  if (platform::entry_exists(patients)) {
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(patients, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file() || it->is_symlink()) continue;
      std::string relative = platform::path_to_utf8(fs::relative(it->path(), data_dir));
      std::replace(relative.begin(), relative.end(), '\\', '/');
      if (is_allowed_entry_path(relative)) files.emplace_back(relative, it->path());
    }
    if (error) return Error("Could not read the data folder: " + platform::describe_error(error));
    std::sort(files.begin(), files.end());
    for (const auto& [relative, source] : files) {
      if (Status added = add(relative, source); !added) return Error(added.error());
      if (is_video_name(relative)) ++summary.videos;
    }
  }

  std::vector<Segment> segments;
  std::string summary_text = summary_json(summary);
  segments.push_back({[summary_text] { return record_bytes('S', summary_text); }, {}, 0});
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string head(1, 'F');
    put_u32(head, entries[i].path.size());
    head += entries[i].path;
    put_u64(head, entries[i].size);
    segments.push_back({[head] { return head; }, {}, 0});
    segments.push_back({nullptr, sources[i], i});
  }
  segments.push_back({[&] { return record_bytes('M', manifest_json(summary, entries)); }, {}, 0});

  Result<fs::path> final_path = choose_backup_path(destination, options.now);
  if (!final_path) return Error(final_path.error());
  fs::path folder = final_path->parent_path();
  fs::path temp =
      folder / platform::path_from_utf8(".ombrevo-backup-" + random_suffix() + ".partial");

  Result<std::unique_ptr<Sealer>> sealer = Sealer::create(passphrase, options.limits);
  if (!sealer) return Error("Could not write the backup: " + sealer.error());

  // Where the temporary file is, so that the next start removes it when this run is cut off.
  fs::path note = data_dir / kProgressNote;
  (void)platform::replace_file_atomically(note, platform::path_to_utf8(temp));
  BackupProducer producer(**sealer, std::move(segments), entries, options, summary.totalBytes);
  // The disk takes each piece while the next one is read and sealed.
  Status written = [&] {
    BackgroundWriter writer;
    writer.begin(temp);
    for (std::string_view piece = producer.next(); !piece.empty() && !writer.failed();
         piece = producer.next()) {
      writer.write(piece);
    }
    writer.end();
    return writer.finish();
  }();
  auto discard = [&] {
    std::error_code ignored;
    fs::remove(temp, ignored);
    fs::remove(note, ignored);
  };
  if (!written) {
    discard();
    return Error("Could not write the backup: " + written.error());
  }
  if (!producer.error().empty()) {
    discard();
    return Error(producer.error());
  }
  std::error_code error;
  fs::rename(temp, *final_path, error);
  if (error) {
    discard();
    return Error("Could not write the backup: " + platform::describe_error(error));
  }
  (void)platform::flush_directory(folder);
  fs::remove(note, error);
  // Only for the reminder: a backup that is in place stays a success without it.
  (void)platform::replace_file_atomically(data_dir / kLastBackupFileName, summary.createdAt);
  return WrittenBackup{*final_path, summary};
}

namespace {

// ---- Reading --------------------------------------------------------------------------------

struct OpenedBackup {
  std::unique_ptr<ReadAheadFile> buffer;
  std::unique_ptr<std::istream> file;
  std::unique_ptr<Opener> opener;
  BackupSummary summary;
};

Result<std::uint64_t> read_le(Opener& opener, int count) {
  std::array<std::byte, 8> bytes{};
  if (Status read = opener.read(std::span(bytes.data(), static_cast<std::size_t>(count))); !read) {
    return Error(read.error());
  }
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | std::to_integer<unsigned>(bytes[i]);
  return value;
}

Result<std::string> read_text(Opener& opener, std::uint32_t limit) {
  Result<std::uint64_t> length = read_le(opener, 4);
  if (!length) return Error(length.error());
  if (*length > limit) return Error(kDamaged);
  std::string text(static_cast<std::size_t>(*length), '\0');
  if (Status read = opener.read(std::as_writable_bytes(std::span(text.data(), text.size())));
      !read) {
    return Error(read.error());
  }
  return text;
}

Result<char> read_tag(Opener& opener) {
  std::byte tag{};
  if (Status read = opener.read(std::span(&tag, 1)); !read) return Error(read.error());
  return static_cast<char>(tag);
}

Result<OpenedBackup> open_backup(const fs::path& path, std::string_view passphrase) {
  OpenedBackup backup;
  backup.buffer = std::make_unique<ReadAheadFile>(path);
  backup.file = std::make_unique<std::istream>(backup.buffer.get());
  if (!backup.buffer->is_open())
    return Error("Could not open the backup: " + platform::path_to_utf8(path));
  Result<std::unique_ptr<Opener>> opener = Opener::open(*backup.file, passphrase);
  if (!opener) return Error(opener.error());
  backup.opener = std::move(*opener);
  Result<char> tag = read_tag(*backup.opener);
  if (!tag) return Error(tag.error());
  if (*tag != 'S') return Error(kDamaged);
  Result<std::string> text = read_text(*backup.opener, kMaxJsonBytes);
  if (!text) return Error(text.error());
  Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
  std::optional<BackupSummary> summary = json ? summary_from(*json) : std::nullopt;
  if (!summary) return Error(kDamaged);
  if (summary->formatVersion > kFormatVersion) return Error(kNewerVersion);
  backup.summary = *summary;
  return backup;
}

// Refuses the restore unless every entry was staged whole: kDamaged, or a description of what
// this computer could not do (full disk).
class Restorer {
 public:
  Restorer(OpenedBackup& backup, fs::path staging, const RestoreOptions& options)
      : backup_(backup), staging_(std::move(staging)), options_(options) {}

  Status stage_entries() {
    Status staged = stage_all();
    // Whatever happened, nothing is written into the staging folder any more: a failed
    // restore removes it next.
    if (staged) staged = written_to_disk();
    writer_.reset();
    return staged;
  }

 private:
  Status stage_all() {
    std::map<std::string, bool> seen;
    for (;;) {
      Result<char> tag = read_tag(*backup_.opener);
      if (!tag) return Error(tag.error());
      if (*tag == 'M') break;
      if (*tag != 'F') return Error(kDamaged);
      Result<std::string> path = read_text(*backup_.opener, kMaxPathBytes);
      if (!path) return Error(path.error());
      Result<std::uint64_t> size = read_le(*backup_.opener, 8);
      if (!size) return Error(size.error());
      if (!is_allowed_entry_path(*path) || seen.count(*path) != 0) return Error(kDamaged);
      seen[*path] = true;
      if (Status staged = stage_file(*path, *size); !staged) return staged;
    }
    Result<std::string> text = read_text(*backup_.opener, kMaxJsonBytes);
    if (!text) return Error(text.error());
    if (Status end = backup_.opener->expect_end(); !end) return end;
    return check_manifest(*text);
  }

  Status written_to_disk() {
    if (Status written = writer_->finish(); !written) {
      return Error("Could not restore the backup: " + written.error());
    }
    return ok();
  }

  // Decrypts one entry; its hash and its writing run beside the decryption of the next bytes.
  Status stage_file(const std::string& relative, std::uint64_t size) {
    fs::path target = staging_ / platform::path_from_utf8(relative);
    if (Status made = platform::create_directories(target.parent_path()); !made) {
      return Error("Could not restore the backup: " + made.error());
    }
    writer_->begin(target);
    for (std::uint64_t left = size; left > 0;) {
      if (writer_->failed()) return written_to_disk();
      // One piece for the hash and the disk alike, decrypted once and never copied again.
      std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, BackgroundWriter::kPieceBytes));
      std::shared_ptr<std::string> piece = make_wiped_piece(take);
      if (Status read =
              backup_.opener->read(std::as_writable_bytes(std::span(piece->data(), take)));
          !read) {
        return read;
      }
      hash_.feed(piece);
      writer_->write(std::move(piece));
      left -= take;
      done_ += take;
      if (options_.progress) options_.progress(done_, backup_.summary.totalBytes);
    }
    writer_->end();
    staged_.push_back({relative, size, hash_.finish()});
    folders_.push_back(target.parent_path());
    return ok();
  }

  Status check_manifest(const std::string& text) {
    Result<json::JsonValue> json = json::parse_json(text, json::RepeatedKeys::kReject);
    if (!json) return Error(kDamaged);
    std::optional<BackupSummary> summary = summary_from(*json);
    const json::JsonValue* list = json->find("entries");
    if (!summary || list == nullptr || list->type != json::JsonValue::Type::kArray ||
        list->items.size() != staged_.size()) {
      return Error(kDamaged);
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < staged_.size(); ++i) {
      const json::JsonValue& item = list->items[i];
      const json::JsonValue* path = item.find("path");
      const json::JsonValue* size = item.find("size");
      const json::JsonValue* sha = item.find("sha256");
      if (path == nullptr || size == nullptr || sha == nullptr ||
          path->type != json::JsonValue::Type::kString ||
          size->type != json::JsonValue::Type::kInteger ||
          sha->type != json::JsonValue::Type::kString || path->text != staged_[i].path ||
          static_cast<std::uint64_t>(size->integer) != staged_[i].size ||
          sha->text != staged_[i].sha256) {
        return Error(kDamaged);
      }
      total += staged_[i].size;
    }
    if (total != summary->totalBytes || summary_json(*summary) != summary_json(backup_.summary)) {
      return Error(kDamaged);
    }
    return ok();
  }

 public:
  const std::vector<fs::path>& folders() const { return folders_; }

 private:
  OpenedBackup& backup_;
  fs::path staging_;
  const RestoreOptions& options_;
  std::vector<Entry> staged_;
  std::vector<fs::path> folders_;
  std::uint64_t done_ = 0;
  BackgroundHash hash_;
  std::unique_ptr<BackgroundWriter> writer_ = std::make_unique<BackgroundWriter>();
};

// Moves the staged workspace's and record's media paths below this computer's data folder.
Result<std::vector<std::string>> move_paths(const fs::path& staging, const BackupSummary& summary,
                                            const fs::path& data_dir) {
  std::string new_root = platform::path_to_utf8(data_dir);
  auto move = [&](std::string_view path) {
    return move_media_path(path, summary.sourceDataDir, summary.sourceSystem, new_root,
                           this_system());
  };
  std::vector<std::string> kept;
  fs::path state_file = staging / state::kStateFileName;
  if (platform::entry_exists(state_file)) {
    Result<std::string> text = platform::read_whole_file(state_file);
    if (!text) return Error("Could not restore the backup: " + text.error());
    Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
    if (!json) return Error(kDamaged);
    Result<state::DesktopAppState> workspace = state::read_app_state(*json, *text);
    if (!workspace) return Error(kDamaged);
    for (state::DesktopPatientProgress& progress : workspace->progress) {
      for (std::optional<std::string>* path :
           {&progress.recordingPath, &progress.compositePath, &progress.compositePosterPath}) {
        if (!path->has_value() || (*path)->empty()) continue;
        if (std::optional<std::string> moved = move(**path)) {
          **path = *moved;
        } else {
          kept.push_back(**path);
        }
      }
    }
    // The open client is the page's to choose at every start.
    Status replaced =
        platform::replace_file_atomically(state_file, state::write_state_file_text(*workspace));
    if (!replaced) return Error("Could not restore the backup: " + replaced.error());
  }
  fs::path record_file = staging / record::kClinicalRecordFileName;
  if (platform::entry_exists(record_file)) {
    if (Status checked = check_record_integrity(record_file); !checked) return Error(kDamaged);
    Result<std::vector<std::string>> record_kept = move_take_paths(record_file, move);
    if (!record_kept) return Error("Could not restore the backup: " + record_kept.error());
    kept.insert(kept.end(), record_kept->begin(), record_kept->end());
  }
  return kept;
}

}  // namespace

std::optional<std::string> last_backup_time(const fs::path& data_dir) {
  Result<std::string> text = platform::read_whole_file(data_dir / kLastBackupFileName);
  // The form iso_seconds() writes, and nothing else.
  if (!text || text->size() != 20 || (*text)[4] != '-' || (*text)[10] != 'T' ||
      text->back() != 'Z') {
    return std::nullopt;
  }
  return *text;
}

Result<BackupSummary> read_backup_summary(const fs::path& file, std::string_view passphrase) {
  Result<OpenedBackup> backup = open_backup(file, passphrase);
  if (!backup) return Error(backup.error());
  return backup->summary;
}

Result<StagedRestore> stage_restore(const fs::path& file, std::string_view passphrase,
                                    const fs::path& data_dir, const RestoreOptions& options) {
  Result<OpenedBackup> backup = open_backup(file, passphrase);
  if (!backup) return Error(backup.error());

  std::string stamp = compact_stamp(options.now);
  fs::path staging = sibling(data_dir, kRestoringMark, stamp + "-" + random_suffix());
  auto give_up = [&](std::string error) -> Result<StagedRestore> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return Error(std::move(error));
  };
  if (Status made = platform::create_directories(staging); !made) {
    return give_up("Could not restore the backup: " + made.error());
  }
  Restorer restorer(*backup, staging, options);
  if (Status staged = restorer.stage_entries(); !staged) return give_up(staged.error());
  Result<std::vector<std::string>> kept = move_paths(staging, backup->summary, data_dir);
  if (!kept) return give_up(kept.error());

  // This computer keeps its own identity.
  fs::path device_file = data_dir / device::kDeviceUuidFileName;
  if (platform::entry_exists(device_file)) {
    Result<std::string> device = platform::read_whole_file(device_file);
    if (!device) return give_up("Could not restore the backup: " + device.error());
    Status copied =
        platform::replace_file_atomically(staging / device::kDeviceUuidFileName, *device);
    if (!copied) return give_up("Could not restore the backup: " + copied.error());
  }
  // What is restored is in that backup: it counts as the last one.
  (void)platform::replace_file_atomically(staging / kLastBackupFileName, backup->summary.createdAt);
  for (const fs::path& folder : restorer.folders()) {
    if (Status flushed = platform::flush_directory(folder); !flushed) {
      return give_up("Could not restore the backup: " + flushed.error());
    }
  }
  if (fs::path patients = staging / "patients"; platform::entry_exists(patients)) {
    (void)platform::flush_directory(patients);
  }
  if (Status flushed = platform::flush_directory(staging); !flushed) {
    return give_up("Could not restore the backup: " + flushed.error());
  }

  reached(options, "staged");
  // The whole restored folder is marked ready: the next start removes it unless the swap has
  // set the old folder aside (finish_interrupted_restore()).
  StagedRestore staged{sibling(data_dir, kRestoredMark, stamp),
                       sibling(data_dir, kAsideMark, stamp), backup->summary, std::move(*kept)};
  std::error_code error;
  fs::rename(staging, staged.ready, error);
  if (error) return give_up("Could not restore the backup: " + platform::describe_error(error));
  (void)platform::flush_directory(staged.ready.parent_path());
  reached(options, "ready");
  return staged;
}

Result<RestoreOutcome> apply_staged_restore(const StagedRestore& staged, const fs::path& data_dir,
                                            const RestoreOptions& options,
                                            const std::function<void()>& let_go,
                                            const std::function<void()>& take_again) {
  auto drop_ready = [&] {
    std::error_code ignored;
    fs::remove_all(staged.ready, ignored);
  };
  // Best effort: without the guard (a folder nobody may write beside) the swap is as safe as
  // ever, only not against a copy starting in its instant.
  Result<platform::DataFolderSwapGuard> guard = platform::DataFolderSwapGuard::acquire(data_dir);
  // Windows renames no folder with an open handle inside it.
  if (let_go) let_go();
  // Whatever the outcome, before the guard goes: no other copy may claim the folder first.
  struct TakeAgain {
    const std::function<void()>& take;
    ~TakeAgain() {
      if (take) take();
    }
  } take_again_at_exit{take_again};
  fs::path parent = staged.ready.parent_path();
  bool had_data = platform::entry_exists(data_dir);
  if (had_data) {
    if (Status moved = rename_folder(data_dir, staged.aside); !moved) {
      drop_ready();
      return Error("Could not restore the backup: " + moved.error());
    }
    (void)platform::flush_directory(parent);
    reached(options, "set aside");
  }
  if (Status moved = rename_folder(staged.ready, data_dir); !moved) {
    // The old folder goes back in its place; failing that, the next start finishes the swap.
    if (had_data && rename_folder(staged.aside, data_dir)) drop_ready();
    (void)platform::flush_directory(parent);
    return Error("Could not restore the backup: " + moved.error());
  }
  (void)platform::flush_directory(parent);
  return RestoreOutcome{staged.summary, had_data ? staged.aside : fs::path(),
                        staged.pathsLeftAsTheyWere};
}

Result<RestoreOutcome> restore_backup(const fs::path& file, std::string_view passphrase,
                                      const fs::path& data_dir, const RestoreOptions& options) {
  std::optional<platform::DataFolderLock> lock;
  if (!options.folder_held_by_this_process && platform::entry_exists(data_dir)) {
    Result<std::optional<platform::DataFolderLock>> taken =
        platform::DataFolderLock::try_acquire(data_dir);
    if (!taken) return Error("Could not restore the backup: " + taken.error());
    if (!*taken) return Error(kWindowOpen);
    lock = std::move(*taken);
  }
  Result<StagedRestore> staged = stage_restore(file, passphrase, data_dir, options);
  if (!staged) return Error(staged.error());
  return apply_staged_restore(*staged, data_dir, options, [&lock] { lock.reset(); });
}

void finish_interrupted_restore(const fs::path& data_dir) {
  if (data_dir.empty()) return;
  // A restore swapping the folder now finishes first.
  Result<platform::DataFolderSwapGuard> guard = platform::DataFolderSwapGuard::acquire(data_dir);
  if (platform::entry_exists(data_dir)) return;
  std::vector<fs::path> ready = siblings_marked(data_dir, kRestoredMark);
  if (ready.empty()) return;
  std::error_code ignored;
  fs::rename(ready.back(), data_dir, ignored);
  (void)platform::flush_directory(data_dir.parent_path());
}

void remove_backup_leftovers(const fs::path& data_dir) {
  std::error_code ignored;
  for (const char* mark : {kRestoringMark, kRestoredMark}) {
    for (const fs::path& leftover : siblings_marked(data_dir, mark)) {
      fs::remove_all(leftover, ignored);
    }
  }
  for (fs::directory_iterator it(data_dir, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (platform::path_to_utf8(it->path().filename()).starts_with(".clinical-record.backup-")) {
      fs::remove(it->path(), ignored);
    }
  }
  ignored.clear();
  fs::path note = data_dir / kProgressNote;
  Result<std::string> temp = platform::read_whole_file(note);
  if (!temp) return;
  fs::path temp_path = platform::path_from_utf8(*temp);
  std::string name = platform::path_to_utf8(temp_path.filename());
  if (name.starts_with(".ombrevo-backup-") && name.ends_with(".partial")) {
    fs::remove(temp_path, ignored);
  }
  fs::remove(note, ignored);
}

}  // namespace ombrevo::backup
