#!/usr/bin/env bash
# Keeps the operating system in one place: src/platform/ is the only code under src/ that includes
# a system header or asks which system it is built for (_WIN32, __linux__, ...). Fails naming each
# file and line that does so elsewhere.
#
# Allowed besides: the shell backends, each written for its system (src/shell/qt/,
# src/shell/webview2/); the Windows resource script (src/main/ombrevo.rc.in); and tests
# (*_test.cc), which check what the system itself does (file modes, signals, mounts, locks).
# Called by scripts/test.sh with the format and lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='^src/platform/|^src/shell/qt/|^src/shell/webview2/|^src/main/ombrevo\.rc\.in$|_test\.cc$'

posix_headers='unistd|fcntl|dirent|dlfcn|pwd|grp|poll|signal|termios|spawn|pthread|semaphore|syslog|malloc|sched|ifaddrs|netdb|sys/[a-z_]+|linux/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|net/[a-z_]+'
windows_headers='windows|win[a-z0-9_]*|ws2[a-z0-9_]*|shlobj|shellapi|shlwapi|shobjidl|knownfolders|bcrypt|ncrypt|sddl|aclapi|accctrl|psapi|userenv|tlhelp32|ntstatus|objbase|combaseapi|ole2|oleauto|commdlg|dwmapi|versionhelpers|[a-z]+api|io|direct|share|conio|process|wrl(/[a-z_]+)?'
system_macros='_WIN32|_WIN64|__linux__|__unix__|__APPLE__|__MACH__|__MINGW32__|__MINGW64__|_MSC_VER|__GLIBC__|__CYGWIN__|__FreeBSD__'
# Older spellings, only in a preprocessor condition (elsewhere they may be ordinary words).
bare_macros='WIN32|_WINDOWS|linux|unix|__gnu_linux__'
pattern="#[[:space:]]*include[[:space:]]*<(${posix_headers}|${windows_headers})\.h>|\\b(${system_macros})\\b"
pattern+="|#[[:space:]]*(if|ifdef|ifndef|elif)\\b.*\\b(${bare_macros})\\b"

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cc' 'src/*.h' 'src/*.in' |
  grep -Ev "$allowed")
found=$( ((${#files[@]})) && grep -nHE "$pattern" -- "${files[@]}" || true)
if [[ -n $found ]]; then
  echo "Only src/platform/ may know the operating system; move this behind a function there:" >&2
  echo "$found" >&2
  exit 1
fi
