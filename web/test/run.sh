#!/usr/bin/env bash
# The browser tests of the page: builds it with its one command (emcmake, into build-web), and
# the command line when it is not built yet (build, the README's), installs playwright-core from
# web/package-lock.json, and runs web/test/page.test.mjs in headless Chromium on the page served
# on 127.0.0.1 and opened from disk. Without emscripten or a browser it says so in one line and
# passes. RUSKOD_CHROMIUM names the browser when it is not chromium on PATH.
set -euo pipefail
cd "$(dirname "$0")/../.."
web_build=${RUSKOD_WEB_BUILD:-build-web}
native_build=${RUSKOD_BUILD:-build}
jobs=${JOBS:-$(nproc)}

if ! command -v emcmake >/dev/null || ! command -v emcc >/dev/null; then
  echo "web: emscripten not found, browser tests skipped (Debian: emscripten)"
  exit 0
fi
chromium=${RUSKOD_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "web: no chromium on PATH and no RUSKOD_CHROMIUM, browser tests skipped (Debian: chromium)"
  exit 0
fi
for tool in node npm python3 iconv; do
  command -v "$tool" >/dev/null || { echo "web: $tool is missing (Debian: nodejs, npm, python3, libc-bin)" >&2; exit 1; }
done

emcmake cmake -S . -B "$web_build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$web_build" -j"$jobs"
echo "web: $(stat -c %s "$web_build/web/ruskod-core.wasm") bytes of WebAssembly, $(stat -c %s "$web_build/web/ruskod.html") bytes of ruskod.html"
if [ ! -x "$native_build/ruskod" ]; then
  cmake -S . -B "$native_build" >/dev/null && cmake --build "$native_build" -j"$jobs" --target ruskod
fi
(cd web && npm ci --no-audit --no-fund --loglevel=error)
RUSKOD_WEB_BUILD=$web_build RUSKOD_BINARY=$native_build/ruskod RUSKOD_CHROMIUM=$chromium \
  node --test web/test/page.test.mjs
