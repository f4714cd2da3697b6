#!/usr/bin/env bash
# The library as a user gets it: the build installed into a temporary
# prefix, the examples configured and built against it with CMake's
# find_package, and one of them compiled with pkg-config alone; each run and
# its output compared with pelvane-cli's. The prefix is then moved, and the
# package still found and linked there.
# Usage: installed_library.sh BUILD_DIR SOURCE_DIR [SANITIZE]
set -euo pipefail
build=$1
source=$2
sanitize=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=()
if [[ -n "$sanitize" ]]; then flags=(-fsanitize="$sanitize" -fno-omit-frame-pointer); fi

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The library exports its public API and nothing of the engine.
library=$(find "$work/prefix" -name 'libpelvane.so.*.*.*' | head -1)
if nm -D --defined-only -C "$library" | awk '{ $1 = ""; $2 = ""; print }' |
  grep -v -E '^ +((typeinfo|typeinfo name|vtable) for )?(pelvane|std)::'; then
  echo "libpelvane exports more than its public API (above)" >&2
  exit 1
fi
# Nothing of the window is in it: no GUI toolkit among the libraries it
# needs, and no code of the form (app::) or of the framework's window side
# (its T* controls, forms, application and threads, the headless backend).
if readelf -d "$library" | grep NEEDED | grep -i -E 'fltk|X11|Xft'; then
  echo "libpelvane needs a library of the window (above)" >&2
  exit 1
fi
if nm -C "$library" | grep -E ' (app|cli)::| platform::(T[A-Z]|Headless)'; then
  echo "libpelvane holds code of the window (above)" >&2
  exit 1
fi
"$build/pelvane-wavgen" --rate 44100 --seconds 2 --sweep 20:20000 "$work/in.wav"
"$build/pelvane-cli" -q -r 48000 --quality high -o "$work/cli.wav" "$work/in.wav" </dev/null

# Builds the examples against the prefix $1 into $2 and runs them.
build_and_run_examples() {
  local prefix=$1 out=$2
  cmake -S "$source/examples" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
  cmake --build "$out" >/dev/null
  "$out/convert_file" "$work/in.wav" "$out/lib.wav" 48000 high
  cmp "$work/cli.wav" "$out/lib.wav"
  if [[ -x "$out/resample_buffer" ]]; then "$out/resample_buffer" >/dev/null; fi
}

# Compiles the file conversion example with what pkg-config says of the
# prefix $1, into $2, and runs it.
build_with_pkg_config() {
  local prefix=$1 out=$2
  local pc_dir
  pc_dir=$(dirname "$(find "$prefix" -name pelvane.pc | head -1)")
  mkdir -p "$out"
  # shellcheck disable=SC2046
  c++ -std=c++20 "${flags[@]}" "$source/examples/convert_file.cpp" -o "$out/convert_file" \
    $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs pelvane)
  LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --variable=libdir pelvane)" \
    "$out/convert_file" "$work/in.wav" "$out/lib.wav" 48000 high
  cmp "$work/cli.wav" "$out/lib.wav"
}

# The examples of docs/library.md compile and link as they stand.
build_docs_examples() {
  local prefix=$1 out=$2
  local pc_dir
  pc_dir=$(dirname "$(find "$prefix" -name pelvane.pc | head -1)")
  mkdir -p "$out"
  awk -v out="$out" '/^```cpp$/ { n++; file = out "/doc" n ".cpp"; next }
                     /^```$/ { file = ""; next }
                     file != "" { print > file }' "$source/docs/library.md"
  local doc
  for doc in "$out"/doc*.cpp; do
    # A program is linked; a function alone is compiled.
    local link=(-o "${doc%.cpp}")
    if ! grep -q '^int main' "$doc"; then link=(-c -o "${doc%.cpp}.o"); fi
    # shellcheck disable=SC2046
    c++ -std=c++20 "${flags[@]}" "$doc" "${link[@]}" \
      $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs pelvane)
  done
}

build_and_run_examples "$work/prefix" "$work/cmake-build"
build_docs_examples "$work/prefix" "$work/docs-build"
build_with_pkg_config "$work/prefix" "$work/pc-build"

# The prefix moved elsewhere: both ways find it where it now lies.
mv "$work/prefix" "$work/moved"
build_and_run_examples "$work/moved" "$work/cmake-build-moved"
build_with_pkg_config "$work/moved" "$work/pc-build-moved"
echo "installed library: examples built with find_package and pkg-config, outputs equal"
