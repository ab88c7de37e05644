#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang and libFuzzer in build/fuzz.
#   tools/fuzz.sh check [RUNS]           every target over its seeds, then a fixed number of
#                                        executions of fuzzing each (its row's, or RUNS); fails
#                                        on any crash, sanitizer report, leak or hang (test.sh
#                                        runs this)
#   tools/fuzz.sh campaign [RUNS] [JOBS] [TARGET...]
#                                        the long campaign: RUNS executions a target (1000000
#                                        unless told) shared by JOBS processes (4), one input
#                                        at most 1 s, every target or those named; prints
#                                        executions and edges reached; FUZZ_SECONDS=N stops
#                                        each target after N seconds where it has not done
#                                        its executions by then
#   tools/fuzz.sh seeds                  writes the committed seeds anew
# A finding's input lands in build/fuzz/findings/; once mended it belongs in the target's
# corpus folder as regression-WHAT.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

build="$quelmar_root/build/fuzz"
corpus="$quelmar_root/tests/fuzz/corpus"
assets="$quelmar_root/../shared/assets"
# The settings target writes a file an input: into memory where there is a memory folder.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR="${TMPDIR:-/dev/shm}"

build_targets() {
  quelmar_setup
  quelmar_configure build/fuzz RelWithDebInfo -DQUELMAR_FUZZ=ON -DCMAKE_C_COMPILER=clang-15 -DCMAKE_CXX_COMPILER=clang++-15
  cmake --build "$build" --target fuzz_targets fuzz_seed_maker
}

# The seed folders of a target: the committed ones it names, and links to the shared test data
# it names (used from there, never copied).
seed_folders() {
  local name="$1" folders="$2" globs="$3" linked="$build/assets/$1" glob file folder
  IFS=',' read -ra folders <<<"$folders"
  for folder in "${folders[@]}"; do
    [[ -d "$corpus/$folder" ]] && echo "$corpus/$folder"
  done
  rm -rf "$linked"
  mkdir -p "$linked"
  [[ "$globs" == - ]] && globs=""
  IFS=',' read -ra globs <<<"$globs"
  for glob in "${globs[@]}"; do
    for file in "$assets"/$glob; do
      [[ -f "$file" ]] && ln -sf "$file" "$linked/"
    done
  done
  echo "$linked"
}

# Options of every run of a target: its input and allocation bounds, findings kept aside.
target_options() {
  local name="$1" max_len="$2" malloc_mb="$3"
  mkdir -p "$build/findings"
  echo "-max_len=$max_len -malloc_limit_mb=$malloc_mb -rss_limit_mb=2048 -artifact_prefix=$build/findings/$name-"
}

check_target() {
  local name="$1" max_len="$2" malloc_mb="$3" runs="${7:-$4}" folders="$5" globs="$6"
  local program="$build/tests/fuzz/fuzz_$name" log="$build/check/$name.log" work="$build/check/$name"
  local options seeds
  options=$(target_options "$name" "$max_len" "$malloc_mb")
  mapfile -t seeds < <(seed_folders "$name" "$folders" "$globs")
  rm -rf "$work"
  mkdir -p "$work"
  # Inputs the bounded run finds go into a scratch folder, not into the committed corpus.
  if "$program" $options -timeout=20 -runs=0 "${seeds[@]}" >"$log" 2>&1 &&
    "$program" $options -timeout=20 -seed=1 -runs="$runs" "$work" "${seeds[@]}" >>"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'cov: [0-9]*' "$log" | tail -1), $runs runs, passed"
  else
    echo "fuzz $name: FAILED, see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz check failed)|runtime error' "$log" | head -5
    return 1
  fi
}

each_target() {
  [[ -f "$build/fuzz-targets.txt" ]] || { echo "no fuzz targets built"; return 1; }
  cat "$build/fuzz-targets.txt"
}

check() {
  local runs="${1:-}" status=0
  build_targets
  mkdir -p "$build/check"
  export -f check_target seed_folders target_options
  export build corpus assets
  # A few targets at a time: the machine is shared.
  each_target | xargs -d '\n' -n 1 -P 6 bash -c 'set -- $0; check_target "$@" '"$runs" || status=1
  [[ $status -eq 0 ]] && echo "fuzz: every target passed" || echo "fuzz: a target failed"
  return $status
}

campaign() {
  local runs="${1:-1000000}" jobs="${2:-4}"
  shift 2 || shift $#
  build_targets
  mkdir -p "$build/campaign"
  local name max_len malloc_mb check_runs folders globs status=0
  while read -r name max_len malloc_mb check_runs folders globs; do
    [[ $# -eq 0 || " $* " == *" $name "* ]] || continue
    local work="$build/campaign/$name" options seeds done_runs edges failed
    options=$(target_options "$name" "$max_len" "$malloc_mb")
    mapfile -t seeds < <(seed_folders "$name" "$folders" "$globs")
    rm -f "$work"/fuzz-*.log
    mkdir -p "$work/corpus"
    # Each job runs its share; they share the corpus folder, and log into the work folder.
    (cd "$work" && "$build/tests/fuzz/fuzz_$name" $options -timeout=1 -max_total_time="${FUZZ_SECONDS:-0}" \
      -jobs="$jobs" -workers="$jobs" \
      -runs=$(((runs + jobs - 1) / jobs)) "$work/corpus" "${seeds[@]}" >"$work/campaign.log" 2>&1) || status=1
    done_runs=$(cat "$work"/fuzz-*.log | sed -n 's/^Done \([0-9]*\) runs.*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
    edges=$("$build/tests/fuzz/fuzz_$name" $options -runs=0 "$work/corpus" "${seeds[@]}" 2>&1 |
      sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' | tail -1)
    failed=$(cat "$work"/fuzz-*.log | grep -cE '^(==[0-9]+==ERROR|SUMMARY)|fuzz check failed|runtime error' || true)
    [[ $failed -eq 0 ]] || status=1
    printf '%-18s %10s runs %6s edges %s\n' "$name" "$done_runs" "${edges:-?}" \
      "$([[ $failed -eq 0 ]] && echo clean || echo "FINDINGS: $failed reports in $work")" | tee "$work/summary.txt"
  done < <(each_target)
  return $status
}

seeds() {
  build_targets
  local tmp
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  "$build/tests/fuzz/fuzz_seed_maker" "$corpus" "$tmp/header.bin"
  export PATH="$PATH:/usr/sbin:/sbin" MTOOLS_SKIP_CHECK=1
  mkdir -p "$corpus/disk_image" "$corpus/picture_bmp" "$corpus/picture_jpeg"
  # FAT12 floppies by mkfs.fat, filled by mtools: files in the root and in a subfolder.
  printf 'hello from the root\r\n' >"$tmp/hello.txt"
  head -c 5000 /dev/zero | tr '\0' 'Q' >"$tmp/big.dat"
  for kb in 160 360; do
    rm -f "$tmp/fat.img"
    mkfs.fat -C "$tmp/fat.img" "$kb" >/dev/null
    mcopy -i "$tmp/fat.img" "$tmp/hello.txt" ::HELLO.TXT
    mmd -i "$tmp/fat.img" ::SUB
    mcopy -i "$tmp/fat.img" "$tmp/big.dat" ::SUB/BIG.DAT
    cp "$tmp/fat.img" "$corpus/disk_image/seed-fat12-${kb}k.img"
  done
  # A single-sided Korvet CP/M disk by cpmtools, with the parameter header in front.
  cp "$quelmar_root/tests/support/data/diskdefs" "$tmp/"
  head -c 409600 /dev/zero | tr '\0' '\345' >"$tmp/cpm.img"
  (cd "$tmp" && mkfs.cpm -f korvet-ss -b header.bin cpm.img && cpmcp -f korvet-ss cpm.img hello.txt 0:HELLO.TXT &&
    cpmcp -f korvet-ss cpm.img big.dat 3:BIG.DAT)
  cp "$tmp/cpm.img" "$corpus/disk_image/seed-cpm-korvet-ss.kdi"
  # Pictures by ImageMagick and libjpeg-turbo's cjpeg.
  convert rose: -resize 29x19 "$tmp/p.ppm"
  for depth in 1 4 8 24 32; do
    case $depth in
      1) convert "$tmp/p.ppm" -monochrome -type bilevel "BMP3:$corpus/picture_bmp/seed-1bit.bmp" ;;
      4) convert "$tmp/p.ppm" -colors 16 -type palette "BMP3:$corpus/picture_bmp/seed-4bit.bmp" ;;
      8) convert "$tmp/p.ppm" -colors 200 -type palette -compress none "BMP3:$corpus/picture_bmp/seed-8bit.bmp" ;;
      24) convert "$tmp/p.ppm" -type truecolor "BMP3:$corpus/picture_bmp/seed-24bit.bmp" ;;
      32) convert "$tmp/p.ppm" -alpha set -define bmp:format=bmp4 "$corpus/picture_bmp/seed-32bit-bitfields.bmp" ;;
    esac
  done
  cjpeg -quality 80 "$tmp/p.ppm" >"$corpus/picture_jpeg/seed-baseline.jpg"
  cjpeg -progressive "$tmp/p.ppm" >"$corpus/picture_jpeg/seed-progressive.jpg"
  cjpeg -grayscale "$tmp/p.ppm" >"$corpus/picture_jpeg/seed-grey.jpg"
}

case "${1:-}" in
  check) shift; check "$@" ;;
  campaign) shift; campaign "$@" ;;
  seeds) seeds ;;
  *) sed -n '2,10p' "$0"; exit 2 ;;
esac
