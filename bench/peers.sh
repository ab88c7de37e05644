#!/usr/bin/env bash
# Runs Quelmar and a peer emulator from Debian on the same work, side by side, and prints
# each ratio (the peer's time over ours: above 1 we are faster) with its goal.
#   bench/peers.sh [--repeat N] [ROW...]     rows: 8080 z80 (default: all)
# Every repetition runs ours and the peer one after the other, alternating which goes first;
# the table gives the medians of the processor time (user + system) of each side. Each run's
# output is checked, so that both sides really ran the program to its end.
set -euo pipefail
source "$(dirname "$0")/../tools/setup.sh"

repeat=3
rows=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) rows+=("$1"); shift ;;
  esac
done
all_rows=(8080 z80)
[[ ${#rows[@]} -eq 0 ]] && rows=("${all_rows[@]}")

quelmar_setup
quelmar_configure build/release RelWithDebInfo
cmake --build "$quelmar_root/build/release" --target cpm_run >/dev/null
cpm_run="$quelmar_root/build/release/tools/cpm_run"
assets="$(cmake -L -N "$quelmar_root/build/release" 2>/dev/null | sed -n 's/^QUELMAR_ASSETS_DIR:PATH=//p')"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# --- measuring -------------------------------------------------------------------------

# timed NAME CMD...: runs CMD with its output in $work/NAME.out and appends its processor
# seconds to $work/NAME.times.
timed() {
  local name="$1"
  shift
  local TIMEFORMAT='%3U %3S'
  { time "$@" >"$work/$name.out" 2>"$work/$name.err"; } 2>"$work/$name.time" || {
    echo "$name failed:" >&2
    cat "$work/$name.err" >&2
    exit 1
  }
  awk '{ print $1 + $2 }' "$work/$name.time" >>"$work/$name.times"
}

median() { sort -n "$work/$1.times" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# side_by_side CHECK NAME... : runs the command line ${command[NAME]} of every NAME once per
# repetition, the order turned round each time, and checks each output with CHECK NAME.
declare -A command
side_by_side() {
  local check="$1"
  shift
  local names=("$@") i k r
  for ((r = 0; r < repeat; ++r)); do
    for ((i = 0; i < ${#names[@]}; ++i)); do
      k=$((r % 2 ? ${#names[@]} - 1 - i : i))
      eval "timed ${names[k]} ${command[${names[k]}]}"
      "$check" "${names[k]}"
    done
  done
}
# quoted WORD...: one command line for eval.
quoted() { printf '%q ' "$@"; }

# ratio LABEL OURS PEER GOAL: one line of the table.
ratio() {
  local ours peer
  ours=$(median "$2")
  peer=$(median "$3")
  awk -v l="$1" -v o="$ours" -v p="$peer" -v g="$4" \
    'BEGIN { r = p / o; printf "%-56s %8.2f %8.2f %6.2f %4.1fx %s\n", l, o, p, r, g, (r >= g ? "met" : "not met") }'
}

# --- CP/M programs: cpm_run against SIMH's altairz80 ----------------------------------

# What a program printed, as the console shows it: no carriage returns, NULs or the '$' that
# ends zexdoc's strings.
printed() { { tr -d '\r\000$' <"$1"; echo; } | sed -e 's/[[:space:]]*$//' -e '/^$/d'; }
# The names of the exerciser's groups and its closing line: a peer whose flags differ from a
# real chip's prints other CRCs but has run the same groups to the end.
groups() { printed "$1" | sed 's/\.\.\..*//'; }

# The BDOS for altairz80: at 0005h a jump to FE00h, where function 2 sends E and function 9
# the '$'-terminated string at DE to the paper-tape punch on port 13h (a file); a HLT at
# 0000h ends the run. The same load address, stack and exit as cpm_run's.
simh_script() {  # CPU MMU PROGRAM OUTPUT
  cat <<EOF
set cpu $1
set cpu $2
set cpu stoponhalt
set cpu noaltairrom
load $3 100
d 0 76
d 5 c3
d 6 00
d 7 fe
d fe00 79
d fe01 fe
d fe02 02
d fe03 ca
d fe04 0d
d fe05 fe
d fe06 fe
d fe07 09
d fe08 ca
d fe09 11
d fe0a fe
d fe0b c9
d fe0d 7b
d fe0e d3
d fe0f 13
d fe10 c9
d fe11 1a
d fe12 fe
d fe13 24
d fe14 c8
d fe15 d3
d fe16 13
d fe17 13
d fe18 c3
d fe19 11
d fe1a fe
d pc 100
d sp fe00
attach ptp $4
g
quit
EOF
}

# cpm_row ROW LABEL CPU PROGRAM EXPECTED GOAL: our run must print what a correct processor
# prints; SIMH's, with and without its memory management unit (its default and its fastest
# setting), must have run every group.
cpm_row() {
  local row="$1" label="$2" cpu="$3" program="$assets/cpu/$4" expected="$assets/cpu/expected/$5" goal="$6"
  if [[ ! -f "$program" || ! -f "$expected" ]]; then
    echo "$label: skipped, $program or $expected is missing"
    return
  fi
  local mmu
  for mmu in mmu nommu; do
    simh_script "$cpu" "$mmu" "$program" "$work/${row}_$mmu.punch" >"$work/${row}_$mmu.sim"
    command[${row}_$mmu]=$(quoted simh "$work/${row}_$mmu")
  done
  command[${row}_ours]=$(quoted "$cpm_run" --cpu "$cpu" "$program")
  cpm_expected="$expected"
  side_by_side check_cpm "${row}_ours" "${row}_mmu" "${row}_nommu"
  ratio "$label vs altairz80" "${row}_ours" "${row}_mmu" "$goal"
  ratio "$label vs altairz80, set cpu nommu" "${row}_ours" "${row}_nommu" "$goal"
}

# simh BASE: runs BASE.sim, which punches into a fresh BASE.punch.
simh() {
  rm -f "$1.punch"
  altairz80 "$1.sim" </dev/null
}

check_cpm() {
  local name="$1" got="$work/$1.out"
  [[ "$name" == *_ours ]] || got="$work/${name}.punch"
  if [[ "$name" == *_ours ]] && ! diff -q <(printed "$got") <(printed "$cpm_expected") >/dev/null; then
    echo "$name did not print what a correct processor prints" >&2
    exit 1
  fi
  if ! diff -q <(groups "$got") <(groups "$cpm_expected") >/dev/null; then
    echo "$name did not run every group of the exerciser to its end" >&2
    exit 1
  fi
}

row_8080() { cpm_row 8080 "8080EXM, cpm_run --cpu 8080" 8080 i8080/8080EXM.COM 8080EXM.expected.txt 2.0; }
row_z80() { cpm_row z80 "zexdoc, cpm_run --cpu z80" z80 z80/zexdoc.cim zexdoc.expected.txt 1.5; }

# --- the table -------------------------------------------------------------------------

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $repeat repetitions"
printf '%-56s %8s %8s %6s %5s\n' "row (median processor seconds)" "ours" "peer" "ratio" "goal"
for row in "${rows[@]}"; do
  if ! declare -F "row_$row" >/dev/null; then
    echo "unknown row $row; rows: ${all_rows[*]}" >&2
    exit 2
  fi
  "row_$row"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
