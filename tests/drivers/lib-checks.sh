# Sourced by the test drivers: named checks that count their passes and failures, and the verdict.

failures=0
passes=0

check() { # name, condition...
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passes=$((passes + 1))
  else
    echo "FAILED: $name"
    failures=$((failures + 1))
  fi
}

# Ends the script: "<n> <what> check(s) failed" and status 1, or "all <what> checks passed"
# (<all-what> there when given).
finish_checks() { # what [all-what]
  if ((failures)); then
    echo "$failures $1 check(s) failed"
    exit 1
  fi
  echo "all ${2:-$1} checks passed"
}
