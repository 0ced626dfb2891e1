#!/usr/bin/env bash
# Runs the LÖVE example's check mode in real LÖVE 11 on a virtual X display: it traces
# a generated ImageData given as getPointer(), getFFIPointer() and getString(), requires
# the same answer from each, reads a 16-bit PNG as rgba8, draws a frame and saves it. The test passes when LÖVE exits
# with 0 and the screenshot is a PNG of the window.
# Usage: love_test.sh LOVE XVFB_RUN EXAMPLE_DIR MODULE_DIR SCREENSHOT
set -euo pipefail
love=$1 xvfb_run=$2 example=$3 module_dir=$4 screenshot=$5

# LÖVE wants a private runtime folder; its save folder goes there too.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
rm -f "$screenshot"
XDG_RUNTIME_DIR="$runtime" XDG_DATA_HOME="$runtime/data" \
  timeout 120 "$xvfb_run" -a -s "-screen 0 1280x800x24" \
  "$love" "$example" --check "$screenshot" --module-dir "$module_dir"

signature=$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' \n')
[[ "$signature" == 89504e470d0a1a0a ]] || { echo "no PNG at $screenshot"; exit 1; }
echo "screenshot: $screenshot"
