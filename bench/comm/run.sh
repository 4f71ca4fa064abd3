#!/usr/bin/env bash
# Builds the pty benchmark optimised and runs it: bench/comm/run.sh [MB] [rounds]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NUV_BENCH_BUILD:-$top/build/comm-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target bench_comm_pty
"$build/bin/bench_comm_pty" "$@"
