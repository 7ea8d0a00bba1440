#!/usr/bin/env bash
# The desktop's mapping run (common/run, no Qt), the task pool and the per-thread
# switch to the acting user under ThreadSanitizer: a separate build of just their
# tests. Any data race or deadlock report fails the run. Usage: 60-tsan-run.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$(cd "${1:?build directory}" && pwd)/tsan-run"
targets=(Common_MappingRun_test Common_TaskPool_test Common_ActingUser_test)

mkdir -p "$build"
{ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTRANE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" &&
  cmake --build "$build" -j "$(( $(nproc) > 6 ? 6 : $(nproc) ))" --target "${targets[@]}"; } >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; exit 1; }

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
for t in "${targets[@]}"; do
  exe=$(find "$build" -name "$t" -type f -perm -u+x | head -1)
  "$exe" --gtest_brief=1 >"$build/$t.log" 2>&1 || { tail -80 "$build/$t.log"; exit 1; }
done
echo "tsan-run: ${targets[*]} clean"
