#!/usr/bin/env bash
# The native code's format (clang-format, over native/ and bench/) and clang-tidy's checks (native/.clang-tidy)
# over every source of a configured build. Either finding fails.
#   scripts/lint-native.sh [build-dir]    default build/test, which must be configured (compile_commands.json)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"
status=0

mapfile -t sources < <(cd "$root" && git ls-files native bench | grep -E '\.(c|cc|cpp|h|hpp)$')
echo "clang-format: ${#sources[@]} files"
(cd "$root" && clang-format --dry-run --Werror "${sources[@]}") || { echo "clang-format: run clang-format -i on the files above"; status=1; }

if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy: no $build/compile_commands.json: configure the build first"
  exit 1
fi
# clang 16 reads no -std=c++23 (c++2b is its name), and libstdc++ 12 offers std::expected only to a compiler
# whose concepts are C++20's whole: clang 16's are, short of the feature macro.
echo "clang-tidy: the sources of $build"
run-clang-tidy-16 -p "$build" -j "$(nproc)" -quiet \
  -extra-arg=-Wno-unknown-warning-option -extra-arg=-std=c++2b \
  -extra-arg=-U__cpp_concepts -extra-arg=-D__cpp_concepts=202002L \
  "^$root/(native|bench)/" >"$build/clang-tidy.log" 2>&1
tidy=$?
grep -E '(warning|error): ' "$build/clang-tidy.log" | sort -u
if [ "$tidy" -ne 0 ]; then
  echo "clang-tidy: findings above (whole log: $build/clang-tidy.log)"
  status=1
fi
exit "$status"
