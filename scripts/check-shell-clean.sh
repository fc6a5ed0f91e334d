#!/usr/bin/env bash
# Fails when a file under native/shell names the program or includes one of its
# headers: the shell is a framework that knows nothing of the program built on it.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shell_dir="$root/native/shell"
status=0

# The program's name, and its library (also its log target).
if hits=$(grep -r -n -i -a -E 'orva|app_lib' "$shell_dir"); then
  printf '%s\n' "$hits" | sed "s|^$root/||" | cut -c1-200
  echo "check-shell-clean: files of the shell name the program" >&2
  status=1
fi

# An include that no folder of the shell holds but a folder of the program does.
mapfile -t shell_dirs < <(find "$shell_dir" -type d)
mapfile -t program_dirs < <(find "$root/native" -type d -not -path "$shell_dir*" -not -path "$root/native/build*")
found_in() {
  local inc=$1
  shift
  local d
  for d in "$@"; do [ -e "$d/$inc" ] && return 0; done
  return 1
}
while IFS=: read -r file line text; do
  inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$text")
  # <list>, <map>: the standard library's; every header of the program has a suffix, and
  # a file of the program with such a bare name (a fuzz seed) is no header.
  [[ "$inc" == *.* ]] || continue
  [ -e "$(dirname "$file")/$inc" ] && continue
  found_in "$inc" "${shell_dirs[@]}" && continue
  if found_in "$inc" "${program_dirs[@]}"; then
    echo "${file#"$root"/}:$line: includes the program's header $inc"
    status=1
  fi
done < <(grep -r -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$shell_dir" --include='*.cpp' --include='*.hpp' \
  --include='*.h' --include='*.c' --include='*.inc')
[ "$status" -eq 0 ] && echo "check-shell-clean: the shell names nothing of the program"
exit "$status"
