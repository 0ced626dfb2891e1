#!/usr/bin/env bash
# The Lua 5.1 example (pixels in a string) and the LuaJIT example (pixels in an FFI
# array) draw the same diamond, so they must print the same path.
# Usage: examples_test.sh LUA51 LUAJIT EXAMPLES_DIR MODULE_DIR
set -euo pipefail
lua51=$1 luajit=$2 examples=$3 module_dir=$4

from_string=$("$lua51" "$examples/trace_string.lua" "$module_dir")
from_ffi=$("$luajit" "$examples/trace_ffi.lua" "$module_dir")
if [[ "$from_string" != "$from_ffi" ]]; then
  echo "the examples disagree:"; diff <(echo "$from_string") <(echo "$from_ffi") || true
  exit 1
fi
# A header line, then as many "x y" lines as it announces.
header=$(head -n 1 <<<"$from_string")
[[ "$header" =~ ^canvas\ [0-9]+\ x\ [0-9]+,\ ([0-9]+)\ vertices$ ]] || { echo "bad header: $header"; exit 1; }
count=${BASH_REMATCH[1]}
lines=$(($(wc -l <<<"$from_string") - 1))
if ((count < 4 || lines != count)); then
  echo "announced $count vertices, printed $lines"; exit 1
fi
echo "both examples print the same $count vertices"
