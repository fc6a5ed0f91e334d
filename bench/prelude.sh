# Sourced by a benchmark's run.sh: the tree's root, the native build folder
# ($BENCH_BUILD_DIR, else build-bench) and the two steps every one takes first.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"

# bench_on_display "$@": runs the calling script again on a virtual display and
# a private session bus unless both are already there.
bench_on_display() {
  if [[ -z "${DISPLAY:-}" || -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
  fi
}

# bench_build TARGET...: the web build when there is none and these native
# targets, unless bench/run.sh has built everything already.
bench_build() {
  [[ "${BENCH_SKIP_BUILD:-0}" != 1 ]] || return 0
  [[ -f "$root/dist/index.html" ]] || (cd "$root/web" && npm run build --silent)
  [[ -f "$build/build.ninja" ]] || cmake -S "$root/native" -B "$build" -G Ninja -DORVA_TEST_BUILD=ON >/dev/null
  ninja -C "$build" "$@" >/dev/null
}
