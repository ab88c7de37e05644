#!/usr/bin/env bash
# Runs Quelmar and a peer emulator from Debian on the same work, side by side, and prints
# each ratio (the peer's time over ours: above 1 we are faster) with its goal; the rows
# without a peer print what a run costs against its limit.
#   bench/peers.sh [--repeat N] [ROW...]
#   rows: 8080 z80 xt 386 korvet-rt at-rt startup (default: all)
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
all_rows=(8080 z80 xt 386 korvet-rt at-rt startup)
[[ ${#rows[@]} -eq 0 ]] && rows=("${all_rows[@]}")

quelmar_setup
quelmar_configure build/release RelWithDebInfo
cmake --build "$quelmar_root/build/release" --target cpm_run qlm_headless bench_realtime quelmar >/dev/null
cpm_run="$quelmar_root/build/release/tools/cpm_run"
qlm_headless="$quelmar_root/build/release/tools/qlm_headless"
bench_realtime="$quelmar_root/build/release/bench/bench_realtime"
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
ratio() { ratio_of "$1" "$(median "$2")" "$(median "$3")" "$4"; }
ratio_of() {
  awk -v l="$1" -v o="$2" -v p="$3" -v g="$4" \
    'BEGIN { r = p / o; printf "%-56s %8.2f %8.2f %6.2f %4.1fx %s\n", l, o, p, r, g, (r >= g ? "met" : "not met") }'
}
# limit LABEL OURS MAX: a row without a peer, met below MAX seconds.
limit() {
  awk -v l="$1" -v o="$2" -v g="$3" \
    'BEGIN { printf "%-56s %8.3f %8s %6s %4.2fs %s\n", l, o, "-", "-", g, (o < g ? "met" : "not met") }'
}
# less A B: the difference of two medians.
less() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { print a - b }'; }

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

# --- x86: a DOS program on qlm_headless against DOSBox's interpreting core ---------------

# The program, x86_outer x 1000 passes of its inner loop of 56 instructions; ours types it at
# the FreeDOS prompt at frame boot_frames. Each side's program time is its run's time less
# that of the same run without the program: the boot (ours) or DOSBox's start and exit.
x86_outer=8000
boot_frames=600
x86_instructions=$((x86_outer * 56003))

# x86_disk NAME OUTER: a copy of the FreeDOS floppy, $work/NAME.img, with the program built
# for OUTER passes as MIX.COM.
x86_disk() {
  nasm -f bin -D OUTER="$2" -o "$work/$1.com" "$quelmar_root/bench/x86_mix.asm"
  cp "$assets/dos/freedos.boot.disk.1.4MB.img" "$work/$1.img"
  chmod u+w "$work/$1.img"
  mcopy -o -i "$work/$1.img" "$work/$1.com" ::MIX.COM
}
# The line the program printed, and its checksum.
mix_line() { tr -d '\r' <"$1" | grep -m1 '^checksum '; }
checksum() { mix_line "$1" | cut -d' ' -f2-3; }

# x86_frames KIND: the frames the program needs on machine KIND after the boot, from the
# timer ticks that a 160th and then a 16th of it count (its emulated time is the same in
# every run), with 2 % and half a second to spare.
x86_frames() {
  local frames=2000 part
  for part in 160 16; do
    x86_disk cal $((x86_outer / part))
    "$qlm_headless" --machine "$1" --disk A="$work/cal.img" --frames $((boot_frames + frames)) \
      --type "$boot_frames:MIX\n" --text "$work/cal.txt" >/dev/null
    local ticks
    ticks=$(mix_line "$work/cal.txt" | awk '{ print $NF }')
    [[ -n "$ticks" ]] || { echo "the calibration run on machine $1 did not end" >&2; exit 1; }
    frames=$(awk -v t=$((16#$ticks + 1)) -v p="$part" 'BEGIN { printf "%d\n", t * p * 50 / (1193182 / 65536) * 1.02 + 25 }')
    ((part == 16)) || frames=$((frames / 10 + 50))
  done
  echo "$frames"
}

# DOSBox without a window, with its interpreting core at full speed.
dosbox_run() { env HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$1" -exit; }
dosbox_conf() {  # yes: run the program
  printf '[sdl]\noutput=surface\n[dosbox]\nmachine=cga\n[cpu]\ncore=normal\ncycles=max\n'
  printf '[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n'
  printf '[autoexec]\nmount c "%s"\nc:\n' "$work/dosbox"
  [[ "$1" == yes ]] && printf 'MIX.COM > MIX.OUT\n'
  printf 'exit\n'
}

x86_row() {  # ROW LABEL KIND
  local row="$1" label="$2" kind="$3" frames ours peer
  if [[ ! -f "$assets/dos/freedos.boot.disk.1.4MB.img" ]]; then
    echo "$label: skipped, the FreeDOS floppy is missing"
    return
  fi
  x86_disk mix "$x86_outer"
  frames=$(x86_frames "$kind")
  mkdir -p "$work/dosbox"
  cp "$work/mix.com" "$work/dosbox/MIX.COM"
  dosbox_conf yes >"$work/dosbox_mix.conf"
  dosbox_conf no >"$work/dosbox_none.conf"
  command[${row}_ours]=$(quoted "$qlm_headless" --machine "$kind" --disk A="$work/mix.img" \
    --frames $((boot_frames + frames)) --type "$boot_frames:MIX\n" --text "$work/${row}_ours.txt")
  command[${row}_boot]=$(quoted "$qlm_headless" --machine "$kind" --disk A="$work/mix.img" \
    --frames "$boot_frames" --type "$boot_frames:MIX\n")
  command[${row}_dosbox]=$(quoted dosbox_run "$work/dosbox_mix.conf")
  command[${row}_start]=$(quoted dosbox_run "$work/dosbox_none.conf")
  side_by_side check_x86 "${row}_ours" "${row}_boot" "${row}_dosbox" "${row}_start"
  ours=$(less "${row}_ours" "${row}_boot")
  peer=$(less "${row}_dosbox" "${row}_start")
  ratio_of "$label vs DOSBox normal core" "$ours" "$peer" 1.5
  awk -v n="$x86_instructions" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "  %.0f M instructions: ours %.1f, DOSBox %.1f M a second\n", n / 1e6, n / o / 1e6, n / p / 1e6 }'
}

# Both sides must have run the program to its end and agree on its checksum.
check_x86() {
  case "$1" in
    *_ours) x86_sum=$(checksum "$work/$1.txt") ;;
    *_dosbox) [[ "$(checksum "$work/dosbox/MIX.OUT")" == "$x86_sum" ]] || {
      echo "DOSBox printed \"$(mix_line "$work/dosbox/MIX.OUT")\", our checksum is \"$x86_sum\"" >&2
      exit 1
    } ;;
    *) return ;;
  esac
  [[ -n "$x86_sum" ]] || { echo "$1 did not run the program to its end" >&2; exit 1; }
  rm -f "$work/dosbox/MIX.OUT"
}

row_xt() { x86_row xt "x86 mix on the PC/XT, qlm_headless" 5; }
row_386() { x86_row 386 "x86 mix on the PC/386, qlm_headless" 8; }

# --- real time and start-up: what a user's machine spends ---------------------------------

# realtime_row ROW LABEL ARGS...: the processor seconds that 10 emulated seconds cost in real
# time at 100 %, against 1 % of one host core. The time kept is bench_realtime's own, over
# the measured frames.
realtime_row() {
  local row="$1" label="$2" r
  shift 2
  for ((r = 0; r < repeat; ++r)); do
    "$bench_realtime" "$@" --frames 500 >"$work/$row.out"
    sed 's/.*processor seconds \([0-9.]*\),.*/\1/' "$work/$row.out" >>"$work/$row.times"
  done
  limit "$label" "$(median "$row")" 0.1
}

row_korvet-rt() {
  if [[ ! -f "$assets/firmware/korvet/korvet20.rom" ]]; then
    echo "real-time Korvet: skipped, the Korvet 2.0 ROM is missing"
    return
  fi
  realtime_row korvet_rt "Korvet 2.0 BASIC: 10 s in real time (processor s)" --machine 0 \
    --rom-dir "$assets/firmware/korvet" --after 50
}
row_at-rt() {
  if [[ ! -f "$assets/dos/freedos.boot.disk.1.4MB.img" ]]; then
    echo "real-time PC/AT: skipped, the FreeDOS floppy is missing"
    return
  fi
  cp "$assets/dos/freedos.boot.disk.1.4MB.img" "$work/at.img"
  chmod u+w "$work/at.img"
  realtime_row at_rt "PC/AT at the FreeDOS prompt: 10 s in real time (proc. s)" --machine 6 \
    --disk A="$work/at.img" --after "$boot_frames"
}

# The wall time from starting quelmar on an X server of its own until its window is shown
# and drawn (more than one colour in it), from a fresh folder each time, as a first start.
startup_once() {
  local dir="$work/startup" pid start window
  rm -rf "$dir" && mkdir -p "$dir" && cp "$quelmar_root/build/release/quelmar" "$dir/"
  start=$(date +%s%N)
  DISPLAY=":$startup_display" "$dir/quelmar" >/dev/null 2>&1 &
  pid=$!
  # Polled without --sync, which sleeps half a second between its searches.
  until window=$(DISPLAY=":$startup_display" xdotool search --onlyvisible --pid "$pid" --name Quelmar 2>/dev/null | head -1) &&
    [[ -n "$window" ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "quelmar ended before it showed its window" >&2; exit 1; }
  done
  until [[ $(DISPLAY=":$startup_display" import -window "$window" -format '%k' info: 2>/dev/null || echo 0) -gt 1 ]]; do
    kill -0 "$pid" 2>/dev/null || { echo "quelmar ended before it drew its window" >&2; exit 1; }
  done
  echo $((($(date +%s%N) - start) / 1000)) | awk '{ print $1 / 1e6 }' >>"$work/startup.times"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
row_startup() {
  local r server
  startup_display=$((100 + RANDOM % 800))
  Xvfb ":$startup_display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  server=$!
  sleep 1
  for ((r = 0; r < repeat; ++r)); do startup_once; done
  kill "$server"
  wait "$server" 2>/dev/null || true
  limit "quelmar started until its first frame is drawn (wall s)" "$(median startup)" 0.3
}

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
