#!/usr/bin/env bash
# Builds kv318com and the benchmark optimised and runs it:
#   bench/receive/run.sh [--rounds N] [--only LABEL] | [--line-rate SECONDS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${NUV_BENCH_BUILD:-$top/build/receive-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUV_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target bench_receive_pty kv318com
"$build/bin/bench_receive_pty" "$@"
