#!/usr/bin/env bash
# Builds dorvex and runs it on a scratch copy of the example board in
# build-example/board/, then shows the new bulletin with dorvex-view.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-example -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEX_TESTS=OFF >/dev/null
cmake --build build-example --target dorvex dorvex-view make_board >/dev/null
rm -rf build-example/board
mkdir -p build-example/board
cp examples/DORVEX.CFG build-example/board/
build-example/make_board examples/board.txt build-example/board/msgs
(cd build-example/board && ../dorvex)
build-example/dorvex-view --html build-example/board/TOPCONF.html build-example/board/TOPCONF.BBS
build-example/dorvex-view build-example/board/TOPCONF.BBS </dev/null
echo "The bulletin is build-example/board/TOPCONF.BBS; as a web page, build-example/board/TOPCONF.html"
