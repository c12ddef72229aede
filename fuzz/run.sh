#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz) and runs them.
#
#   fuzz/run.sh                      every target once over each file of its corpus
#                                    (fuzz/corpus/NAME); fails on the first crash or
#                                    broken invariant. This is what CI runs.
#   fuzz/run.sh long [SECONDS] [NAME...]
#                                    coverage-guided fuzzing, SECONDS (default 300)
#                                    per target, one target after another; new inputs
#                                    collect in build/fuzz/work/NAME, crashes in
#                                    build/fuzz/artifacts/.
#
# Targets: rmf (drag item mechanism-and-format texts), script (automation scripts),
# db (the table database file), dbdiff (the database reader against the reference
# reader of the tests), textdiff (the viewer's text reader against fgets), xsettings
# (a settings manager's XSETTINGS property), wire (the messages of another program's
# drag manager), peers (the whole conversation with other programs' drag managers).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
targets=(rmf script db dbdiff textdiff xsettings wire peers)

# Options per target: the mechanism-and-format texts get room for long lists and a
# tight allocation limit, so that a text whose size explodes is reported.
options() {
  case "$1" in
    rmf) echo "-max_len=16384 -malloc_limit_mb=256" ;;
    *) echo "" ;;
  esac
}

mode="${1:-regress}"
bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin="$root/build/fuzz/fuzz"
case "$mode" in
  regress)
    for t in "${targets[@]}"; do
      files=("$root"/fuzz/corpus/"$t"/*)
      echo "fuzz: $t over ${#files[@]} corpus files" >&2
      # shellcheck disable=SC2046
      "$bin/fuzz_$t" $(options "$t") -runs=0 "${files[@]}" 2>"$root/build/fuzz/regress_$t.log" ||
        { cat "$root/build/fuzz/regress_$t.log" >&2; echo "fuzz: $t FAILED" >&2; exit 1; }
    done
    echo "fuzz: every corpus file passed" >&2
    ;;
  long)
    seconds="${2:-300}"
    shift $(($# < 2 ? $# : 2))
    [ $# -gt 0 ] && targets=("$@")
    mkdir -p "$root/build/fuzz/artifacts"
    for t in "${targets[@]}"; do
      work="$root/build/fuzz/work/$t"
      mkdir -p "$work"
      echo "fuzz: $t for ${seconds}s" >&2
      # shellcheck disable=SC2046
      (cd "$root/build/fuzz/artifacts" &&
        "$bin/fuzz_$t" $(options "$t") -max_total_time="$seconds" -timeout=10 \
          -print_final_stats=1 -artifact_prefix="$t-" "$work" "$root/fuzz/corpus/$t")
    done
    ;;
  *)
    echo "usage: fuzz/run.sh [regress | long [SECONDS] [NAME...]]" >&2
    exit 2
    ;;
esac
