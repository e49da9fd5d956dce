#include "media/report_files.h"

#include <cerrno>
#include <system_error>

#include "media/client_media_store.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace ombrevo::media {
namespace {

// Bounds the search for a free name: copies 0 to 999 are tried, so the last name ends in
// "-999.pdf".
constexpr int kMaxCopies = 1000;

// Checks nothing itself: the text must be decimal digits, few enough to fit an int.
// is_calendar_day() makes sure of both before calling.
int digits(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

bool is_calendar_day(std::string_view day) {
  // The length test comes first, because the fixed positions read below rely on it.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  int year = digits(day.substr(0, 4));
  int month = digits(day.substr(5, 2));
  int date = digits(day.substr(8, 2));
  // The month must be in range before it indexes kDays.
  if (month < 1 || month > 12 || date < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 and 2024 are leap years, 1900 is not: "2024-02-29" passes and "1900-02-29" fails.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return date <= last;
}

namespace {

// "<prefix><from>-<to>[-<copy>]<extension>": the name of a file that covers a range of days.
std::string range_file_name(std::string_view prefix, std::string_view from, std::string_view to,
                            int copy, std::string_view extension) {
  std::string name(prefix);
  name += from;
  name += '-';
  name += to;
  if (copy > 0) {
    name += '-';
    name += std::to_string(copy);
  }
  name += extension;
  return name;
}

// Why `from` to `to` cannot name a file's range, or empty. The days become part of a file name:
// nothing but a calendar day may get there.
std::string range_fault(std::string_view from, std::string_view to) {
  if (!is_calendar_day(from) || !is_calendar_day(to)) {
    return "the range is not two days written YYYY-MM-DD";
  }
  if (from > to) return "the range ends before it begins";
  return {};
}

}  // namespace

std::string progress_report_file_name(std::string_view from, std::string_view to, int copy) {
  return range_file_name("progress-report-", from, to, copy, ".pdf");
}

bool is_progress_report_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "progress-report-";
  constexpr std::string_view kSuffix = ".pdf";
  constexpr std::size_t kDays = 10 + 1 + 10;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  if (name.size() < kDays || name[10] != '-' || !is_calendar_day(name.substr(0, 10)) ||
      !is_calendar_day(name.substr(11, 10))) {
    return false;
  }
  std::string_view copy = name.substr(kDays);
  if (copy.empty()) return true;
  // "-<n>": a copy number from 1, without leading zeros.
  if (copy.size() < 2 || copy.size() > 4 || copy[0] != '-' || copy[1] == '0') return false;
  for (char c : copy.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void remove_interrupted_report_files(const std::filesystem::path& patients_dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator client(patients_dir, error), end; !error && client != end;
       client.increment(error)) {
    std::error_code ignored;
    if (!client->is_directory(ignored) || client->is_symlink(ignored)) continue;
    for (fs::directory_iterator entry(client->path(), ignored), last; !ignored && entry != last;
         entry.increment(ignored)) {
      std::error_code kind;
      if (entry->is_symlink(kind) || !entry->is_regular_file(kind)) continue;
      const std::string name = platform::path_to_utf8(entry->path().filename());
      bool leftover = false;
      if (is_progress_report_file_name(name)) {
        leftover = entry->file_size(kind) == 0 && !kind;
      } else if (name.starts_with('.')) {
        // ".<report name>.XXXXXX"
        const std::size_t dot = name.rfind('.');
        leftover = dot > 1 && name.size() - dot == 7 &&
                   is_progress_report_file_name(std::string_view(name).substr(1, dot - 1)) &&
                   platform::is_replace_temp_name(name.substr(1, dot - 1), name);
      }
      if (leftover) (void)platform::remove_file(entry->path());
    }
  }
}

Result<std::filesystem::path> reserve_progress_report_file(const platform::Env& env,
                                                           std::string_view patient_id,
                                                           std::string_view from,
                                                           std::string_view to) {
  if (std::string fault = range_fault(from, to); !fault.empty()) {
    return Error("Could not create progress report file: " + fault);
  }
  Result<std::filesystem::path> folder = ensure_patient_media_directory(env, patient_id);
  if (!folder) return folder;
  for (int copy = 0; copy < kMaxCopies; ++copy) {
    std::filesystem::path file = *folder / progress_report_file_name(from, to, copy);
    Result<bool> created = platform::write_new_file(file, [] { return std::string_view(); });
    if (!created) return Error("Could not create progress report file: " + created.error());
    if (*created) return file;
  }
  return Error("Could not create progress report file: " + platform::describe_errno(EEXIST));
}

std::string trials_csv_file_name(std::string_view from, std::string_view to, int copy) {
  return range_file_name("trials-", from, to, copy, ".csv");
}

Result<std::filesystem::path> save_trials_csv(const platform::Env& env, std::string_view patient_id,
                                              std::string_view from, std::string_view to,
                                              std::string_view csv) {
  const std::string sentence = "Could not save trials CSV: ";
  if (std::string fault = range_fault(from, to); !fault.empty()) return Error(sentence + fault);
  Result<std::filesystem::path> folder = ensure_patient_media_directory(env, patient_id);
  if (!folder) return folder;
  for (int copy = 0; copy < kMaxCopies; ++copy) {
    std::filesystem::path file = *folder / trials_csv_file_name(from, to, copy);
    int piece = 0;
    Result<bool> created = platform::write_new_file(file, [&]() -> std::string_view {
      switch (piece++) {
        case 0:
          return "\xEF\xBB\xBF";
        case 1:
          return csv;
        default:
          return {};
      }
    });
    if (!created) return Error(sentence + created.error());
    if (!*created) continue;
    if (Status flushed = platform::flush_directory(*folder); !flushed) {
      return Error(sentence + flushed.error());
    }
    return file;
  }
  return Error(sentence + platform::describe_errno(EEXIST));
}

Status write_progress_report(const std::filesystem::path& reserved, std::string_view pdf) {
  if (Status written = platform::replace_file_atomically(reserved, pdf); !written) {
    // This also removes a report that is in place but whose folder flush failed.
    discard_progress_report_file(reserved);
    return Error("Could not save progress report: " + written.error());
  }
  return ok();
}

void discard_progress_report_file(const std::filesystem::path& reserved) {
  (void)platform::remove_file(reserved);
}

Result<std::filesystem::path> media_file_to_open(const platform::Env& env, std::string_view path) {
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
  if (!patients) return Error(patients.error());
  Result<std::filesystem::path> root = platform::canonical(*patients);
  if (!root) return Error("Could not open media file: " + root.error());
  Result<std::filesystem::path> target = platform::canonical(platform::path_from_utf8(path));
  if (!target) return Error("Could not open media file: " + target.error());
  if (!platform::is_within(*root, *target)) {
    return Error("Refused to open a file outside the patient media directory.");
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*target, ec)) {
    return Error("Could not open media file: not a file");
  }
  return target;
}

}  // namespace ombrevo::media
