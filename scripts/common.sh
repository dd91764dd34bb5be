# Shared by scripts/run and scripts/test.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 4)"

# configure DIR [cmake args...]
configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  else
    cmake "$dir" >/dev/null
  fi
}

# The programs: each program folder lists its own in programs.txt, one a line:
#   NAME SAMPLEDATA-MODULE [DEFAULT ARGS...]
program_lines() {
  find "$root" -mindepth 2 -maxdepth 2 -name programs.txt -not -path "$root/build*" | sort |
    while IFS= read -r f; do grep -v '^\s*#' "$f" | grep -v '^\s*$'; done
}
