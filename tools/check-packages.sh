#!/usr/bin/env bash
# Fails naming every Debian package whose files a configured and built tree reads but that
# tools/debian-packages.txt neither lists nor pulls in: the CMake files the configuration
# read, the programs and libraries it found, the headers the objects were compiled from and
# the libraries they are linked with. A listed package pulls in what apt-get installs with it
# (Pre-Depends and Depends, the first of alternatives, no recommends). Exits 77, "skipped",
# where there is no dpkg.
# check-packages.sh BUILD_DIR [NINJA]
set -euo pipefail

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "skipped: no dpkg on this system"
  exit 77
fi

build="$(cd "$1" && pwd)"
ninja="${2:-ninja}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
list="$root/tools/debian-packages.txt"

# The system files the tree reads, one a line, each normalised (no "..") but not resolved.
files_read() {
  {
    sed -n 's/^build build\.ninja: RERUN_CMAKE [^|]*| //p' "$build/build.ninja" | tr ' ' '\n'
    sed -n 's/^[A-Za-z0-9_]*:FILEPATH=//p' "$build/CMakeCache.txt"
    "$ninja" -C "$build" -t deps | awk '/^ +\// { print $1 }'
    grep -h '^ *LINK_LIBRARIES = ' "$build/build.ninja" | tr ' ' '\n'
  } | grep '^/' | sort -u | while read -r f; do
    [[ -f "$f" ]] && realpath -ms "$f"
  done | grep -v -e "^$root/" -e "^$build/" | sort -u
}

# "packages<TAB>file" lines (the packages that hold the file, blank-separated) from what
# dpkg-query -S prints.
owner_lines() {
  awk '!/^diversion / { i = index($0, ": /"); if (!i) next; n = split(substr($0, 1, i - 1), pkg, ", ")
    line = ""; for (k = 1; k <= n; ++k) { sub(/:.*/, "", pkg[k]); line = line (k > 1 ? " " : "") pkg[k] }
    print line "\t" substr($0, i + 2) }'
}

# "packages<TAB>file" for every file, asked of dpkg as named, then as the file it leads to
# (a link such as /usr/bin/c++ lies outside any package), then without a leading /usr for
# packages that still place their files in /lib; "-" where no package holds it.
owners() {
  local owned f g line
  owned=$(dpkg-query -S "$@" 2>/dev/null | owner_lines || true)
  [[ -n "$owned" ]] && printf '%s\n' "$owned"
  while read -r f; do
    for g in "$(realpath -e "$f")" "${f#/usr}"; do
      [[ -z "$g" || "$g" == "$f" ]] && continue
      line=$(dpkg-query -S "$g" 2>/dev/null | owner_lines | head -1 || true)
      if [[ -n "$line" ]]; then
        printf '%s\t%s\n' "${line%%$'\t'*}" "$f"
        continue 2
      fi
    done
    printf -- '-\t%s\n' "$f"
  done < <(comm -23 <(printf '%s\n' "$@") <(printf '%s\n' "$owned" | cut -f2 | sort -u))
}

# Every installed package that installing the list brings: the list and what it depends on.
pulled_in() {
  dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}|${Pre-Depends}, ${Depends}\n' |
    awk -F'|' -v list="$list" '
      function name(s) { sub(/\(.*/, "", s); sub(/:[a-z0-9]+ *$/, "", s); gsub(/[ \t]/, "", s); return s }
      function add(p) { if (!(p in seen)) { seen[p] = 1; queue[++tail] = p } }
      substr($1, 1, 2) == "ii" {
        installed[$2] = 1
        deps[$2] = $4
        n = split($3, v, ",")
        for (i = 1; i <= n; ++i) providers[name(v[i])] = providers[name(v[i])] " " $2
      }
      END {
        while ((getline line < list) > 0) {
          sub(/#.*/, "", line)
          gsub(/[ \t]/, "", line)
          if (line != "" && (line in installed)) add(line)
        }
        for (head = 1; head <= tail; ++head) {
          n = split(deps[queue[head]], groups, ",")
          for (i = 1; i <= n; ++i) {
            split(groups[i], alternatives, "|")
            d = name(alternatives[1])
            if (d == "") continue
            if (d in installed) add(d)
            else { m = split(providers[d], by, " "); for (k = 1; k <= m; ++k) add(by[k]) }
          }
        }
        for (p in seen) print p
      }'
}

mapfile -t files < <(files_read)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "no files read: is $build a configured and built tree?"
  exit 1
fi
declare -A known
while read -r p; do known[$p]=1; done < <(pulled_in)

status=0
declare -A reported
while IFS=$'\t' read -r packages file; do
  if [[ "$packages" == "-" ]]; then
    echo "no Debian package holds $file"
    status=1
    continue
  fi
  read -ra holders <<<"$packages"
  for p in "${holders[@]}"; do [[ -n "${known[$p]:-}" ]] && continue 2; done
  if [[ -z "${reported[${holders[0]}]:-}" ]]; then
    echo "missing from tools/debian-packages.txt: ${holders[0]} (the build reads $file)"
    reported[${holders[0]}]=1
  fi
  status=1
done < <(owners "${files[@]}")
[[ $status -eq 0 ]] && echo "tools/debian-packages.txt brings every package the build reads (${#files[@]} files)"
exit $status
