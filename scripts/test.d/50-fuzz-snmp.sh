#!/usr/bin/env bash
# Bounded libFuzzer run on the SNMP datagram decoder (DecodeBuf, ASNItem), seeded
# with replies captured from real agents. Any crash, hang, leak or escaping
# exception fails the run. Usage: 50-fuzz-snmp.sh BUILD_DIR [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$(cd "${1:?build directory}" && pwd)/fuzz-snmp"
seconds="${2:-${FUZZ_SECONDS:-60}}"

mkdir -p "$build"
{ cmake -S "$top/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$build"; } >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }

seeds="$build/seeds"
corpus="$build/corpus"
rm -rf "$seeds" "$corpus"
mkdir -p "$seeds" "$corpus"
for hex in "$top"/tests/data/snmp/*.hex; do
  python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))' "$hex" \
    > "$seeds/$(basename "$hex" .hex)"
done

cd "$build"
ASAN_OPTIONS=detect_leaks=1 "$build/snmp_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" "$seeds" 2>"$build/fuzz.log" || { tail -60 "$build/fuzz.log"; exit 1; }
grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz.log" || true
echo "fuzz-snmp: no crash, hang or leak in ${seconds} s"
