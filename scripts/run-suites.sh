#!/usr/bin/env bash
# Runs each suite and sums the results. Expects a display and a session bus.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${ORVA_BUILD_DIR:-$root/build/test}"
out="$(mktemp -d)"
# A window manager, so that maximizing and focusing behave as on a desktop.
if command -v openbox >/dev/null; then
  openbox --config-file "$root/tests/support/openbox-rc.xml" >/dev/null 2>&1 &
  wm_pid=$!
  trap 'kill $wm_pid 2>/dev/null' EXIT
fi
passed=0
failed=0
add() { passed=$((passed + $1)); failed=$((failed + $2)); }
# What failed, by suite and name, is repeated just above the summary: a log's tail then says it all.
failures="$out/failures.txt"
: >"$failures"
failed_as() { sed "s/^/$1: /" >>"$failures"; }
# Each stage's heading says when it began, so a log tells where the time went.
# The test command sets ORVA_CI_START, so the times count from its start.
start=${ORVA_CI_START:-$(date +%s)}
stage() { echo "== $1 (at $(($(date +%s) - start)) s)"; }

stage "the shell knows nothing of the program"
if bash "$root/scripts/check-shell-clean.sh"; then add 1 0; else add 0 1; echo "shell clean check" | failed_as check; fi


# ctest_suite DIR [ctest args...]: runs one build's tests and adds its tally.
ctest_suite() {
  local dir=$1
  shift
  local name
  name=$(basename "$dir")
  ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 300 "$@" 2>&1 | tee "$out/ctest.txt"
  local line
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$out/ctest.txt" | tail -1)
  if [ -n "$line" ]; then
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/')
    add $((t - f)) "$f"
    # ctest's own list: "  12 - Suite.Case (Failed)" and the like.
    sed -n '/The following tests FAILED/,$p' "$out/ctest.txt" | grep -E '^[[:space:]]+[0-9]+ - ' |
      sed -E 's/^[[:space:]]+[0-9]+ - //' | failed_as "ctest $name"
  else
    add 0 1
    echo "no result line" | failed_as "ctest $name"
  fi
}

stage "native (ctest)"
ctest_suite "$build_dir"

if [ -n "${ORVA_SANITIZE_DIR:-}" ]; then
  # The real-audio suites are left out: long serial runs against a live sound server, whose code the unit
  # suites run here reach too. So is the xdotool check: it reads whichever window is active on the shared
  # display, where the slower sanitized dialog tests open theirs at the same time. So are the page-script
  # checks: they run JavaScriptCore, which is built without the sanitizer and releases its own shared
  # pointers through our instrumented copy of libstdc++'s release code, where the vptr check cannot read
  # its objects (this runtime offers no suppression for it).
  stage "native under AddressSanitizer and UndefinedBehaviorSanitizer (ctest)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions="$root/tests/support/lsan-suppressions.txt" ctest_suite "$ORVA_SANITIZE_DIR" -E '^RealAudio|^ActiveWindow\.RealXdotool$|^PageQueueTest\.'
fi

stage "web (vitest)"
(cd "$root/web" && npx vitest run --reporter=default --reporter=json --outputFile.json="$out/vitest.json")
if [ -f "$out/vitest.json" ]; then
  # A failing test counts once; a file that failed without a failing test (it did not load) counts as one.
  read -r p f < <(node -e '
    const r = require(process.argv[1]);
    const broken = r.testResults.filter((t) => t.status === "failed" && !t.assertionResults.some((a) => a.status === "failed"));
    console.log(r.numPassedTests, r.numFailedTests + broken.length);' "$out/vitest.json")
  add "$p" "$f"
  node -e '
    const r = require(process.argv[1]);
    const rel = (n) => require("path").relative(process.argv[2], n);
    for (const t of r.testResults) {
      const bad = t.assertionResults.filter((a) => a.status === "failed");
      for (const a of bad) console.log(`${rel(t.name)} > ${a.fullName}`);
      if (t.status === "failed" && bad.length === 0) console.log(`${rel(t.name)} (did not load)`);
    }' "$out/vitest.json" "$root/web" | failed_as vitest
else
  add 0 1
  echo "no report" | failed_as vitest
fi

stage "web (types, lint, format)"
for check in typecheck lint format:check; do
  if (cd "$root/web" && npm run --silent "$check"); then add 1 0; else echo "web $check failed"; add 0 1; echo "$check" | failed_as web; fi
done

# node_suite NAME FILE...: runs node's test runner over the files, one at a time, and adds its tally.
node_suite() {
  local name=$1
  shift
  node --test --test-concurrency=1 --test-reporter=tap "$@" 2>&1 | tee "$out/$name.txt"
  local p f
  p=$(grep -E '^# pass [0-9]+' "$out/$name.txt" | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$out/$name.txt" | awk '{print $3}')
  add "${p:-0}" "${f:-1}"
  grep -E '^not ok [0-9]+ - ' "$out/$name.txt" | sed -E 's/^not ok [0-9]+ - //' | failed_as "$name"
  [ -n "$p" ] || echo "no result line" | failed_as "$name"
}

# The end-to-end files mostly wait, so the fuzzers (one core for a minute or so) and the native lint run
# beside them, the lint at the lowest priority so that the program and the browsers come first.
if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" >"$out/fuzz.txt" 2>&1 &
  fuzz_pid=$!
fi
nice -n 19 bash "$root/scripts/lint-native.sh" "$build_dir" >"$out/lint-native.txt" 2>&1 &
lint_pid=$!

stage "end to end (real program)"
ORVA_BIN="$build_dir/orva" node "$root/scripts/run-e2e.mjs" 2>&1 | tee "$out/e2e.txt"
# The runner's own summary comes last, after each file's.
p=$(grep -E '^# pass [0-9]+' "$out/e2e.txt" | tail -1 | awk '{print $3}')
f=$(grep -E '^# fail [0-9]+' "$out/e2e.txt" | tail -1 | awk '{print $3}')
add "${p:-0}" "${f:-1}"
grep -E '^not ok - ' "$out/e2e.txt" | sed -E 's/^not ok - //' | failed_as e2e
[ -n "$p" ] || echo "no result line" | failed_as e2e

stage "packages (the Debian package of the release build, lintian, then the package as installed)"
if [ -n "${ORVA_RELEASE_DIR:-}" ]; then
  packages_dir="$root/build/packages"
  rm -f "$packages_dir"/orva_*.deb
  if bash "$root/scripts/package.sh" --from "$ORVA_RELEASE_DIR" --out "$packages_dir"; then add 1 0; else add 0 1; echo "package.sh" | failed_as packaging; fi
fi
node_suite packaging "$root"/tests/packaging/*.test.mjs

stage "native format and clang-tidy, run beside the end-to-end files"
cat "$out/lint-native.txt"
if wait "$lint_pid"; then add 1 0; else add 0 1; echo "native lint" | failed_as lint; fi

if [ -n "${fuzz_pid:-}" ]; then
  stage "fuzz (bounded), run beside the end-to-end files"
  cat "$out/fuzz.txt"
  if wait "$fuzz_pid"; then add 1 0; else add 0 1; echo "fuzzing" | failed_as fuzz; fi
fi

if [ -s "$failures" ]; then
  stage "failed"
  cat "$failures"
fi
rm -rf "$out"
stage "done"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
