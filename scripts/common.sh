# Shared by scripts/run and scripts/test.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${PLAT_JOBS:-$(nproc 2>/dev/null || echo 4)}"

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

# start_xvfb: a private X server on a free display number; sets xvfb_display
# and xvfb_pid. The caller kills it.
start_xvfb() {
  xvfb_display=""
  xvfb_pid=""
  local n
  for n in $(seq 90 160); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break  # another server took the number first
      # Ours only when the number's lock names our server: two scripts that
      # chose one number at once must not share (and then lose) a server.
      if [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ] &&
         xdpyinfo -display ":$n" >/dev/null 2>&1; then
        xvfb_display=":$n"
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "no free X display number" >&2
  return 1
}
