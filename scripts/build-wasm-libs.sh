#!/usr/bin/env bash
# Builds the C libraries the web host needs (zlib, libpng, pixman, FreeType)
# with emcc from Debian's source packages, once per machine, into
# ${XDG_CACHE_HOME:-~/.cache}/gaugehost-web/KEY, where KEY names the recipe
# below, emcc and the Debian versions of those libraries installed here. Prints the
# prefix (include/, lib/) on its last line; an existing prefix is printed at
# once.
#
# emscripten's own ports fetch their sources at build time, which this
# project does not do: the sources come from Debian's archive through apt
# (deb-src entries made from the machine's own apt sources, in a list of
# our own so that the system's apt setup stays as it is).
set -euo pipefail

# The way the libraries are built: change it with anything below that
# changes what they are (flags, options, versions picked), so that every
# machine builds them anew.
recipe=1
cache_root=${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/gaugehost-web
jobs=${JOBS:-$(nproc)}

# Source package: the installed binary package whose version picks it.
sources=(zlib:zlib1g-dev libpng1.6:libpng-dev pixman:libpixman-1-dev freetype:libfreetype-dev)

fail() { echo "build-wasm-libs: $*" >&2; exit 1; }

# emcc runs its JavaScript tools with node, which finds Debian's node
# packages (acorn) there even when it is not Debian's own node.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

command -v emcc >/dev/null || fail "emcc not found (Debian's emscripten package)"
command -v dpkg-source >/dev/null || fail "dpkg-source not found (Debian's dpkg-dev package)"

installed_versions=""
for entry in "${sources[@]}"; do
  binary=${entry#*:}
  version=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null) || fail "$binary is not installed"
  installed_versions+="$binary=$version "
done
emcc_version=$(emcc --version 2>/dev/null | sed -n 1p)
key=$( { echo "recipe $recipe"; echo "$emcc_version"; echo "$installed_versions"; } | sha256sum | cut -c1-16)
prefix=$cache_root/$key
if [ -f "$prefix/VERSIONS" ]; then
  echo "$prefix"
  exit 0
fi

work=$cache_root/work-$key
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/sources.list.d" "$work/src"
trap 'rm -rf "$work"' EXIT

# The machine's apt sources as deb-src entries.
shopt -s nullglob
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  case "$file" in
    *.sources) sed -E 's/^Types:.*$/Types: deb-src/' "$file" >"$work/apt/sources.list.d/$name" ;;
    *) sed -nE 's/^deb[[:space:]]+/deb-src /p' "$file" >"$work/apt/sources.list.d/$name" ;;
  esac
done
shopt -u nullglob
: >"$work/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o "APT::Sandbox::User=root")
echo "build-wasm-libs: reading Debian's source lists"
apt-get "${apt_options[@]}" -qq update || fail "apt-get update of the source lists failed"

# Each library's sources: the version installed here when the archive
# serves it whole, else the newest one it serves whole (with Debian's
# patches), else the upstream part of one whose packaging it does not serve
# (some mirrors keep only the tarballs of older uploads).
fetch() {
  local package=$1 version=$2
  rm -rf "$work/src/$package" && mkdir -p "$work/src/$package"
  (cd "$work/src/$package" && apt-get "${apt_options[@]}" -qq source --download-only "$package=$version" >/dev/null 2>&1)
}
unpack() {
  local package=$1 wanted=$2 versions version orig
  versions=$(apt-cache "${apt_options[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  [ -n "$versions" ] || fail "no source package $package in the apt sources"
  versions=$( { echo "$versions" | grep -xF "$wanted" || true; echo "$versions" | grep -vxF "$wanted" | sort -r -V || true; } )
  for version in $versions; do
    if fetch "$package" "$version"; then
      dpkg-source --no-check -x "$work/src/$package"/*.dsc "$work/src/$package/tree" >/dev/null ||
        fail "dpkg-source -x of $package $version failed"
      echo "$package $version" >>"$work/VERSIONS"
      return 0
    fi
  done
  for version in $versions; do
    fetch "$package" "$version" || true
    orig=$(ls "$work/src/$package"/*.orig.tar.* 2>/dev/null | grep -v -e '\.asc$' -e 'orig-' | head -n 1 || true)
    if [ -n "$orig" ]; then
      mkdir -p "$work/src/$package/tree"
      tar -xf "$orig" -C "$work/src/$package/tree" --strip-components=1 || fail "cannot unpack $orig"
      echo "$package $version (upstream tarball only: the archive did not serve Debian's packaging)" >>"$work/VERSIONS"
      return 0
    fi
  done
  fail "none of the versions of $package could be downloaded"
}
for entry in "${sources[@]}"; do
  package=${entry%%:*}
  binary=${entry#*:}
  unpack "$package" "$(dpkg-query -W -f='${Version}' "$binary")"
done

out=$work/prefix
mkdir -p "$out"
flags="-O2 -fPIC"
cmake_common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_PREFIX_PATH="$out"
  -DCMAKE_FIND_ROOT_PATH="$out" -DCMAKE_C_FLAGS="$flags" -DBUILD_SHARED_LIBS=OFF)

echo "build-wasm-libs: zlib"
# Its own build scripts expect files that Debian's tree leaves out; the
# library is its fifteen C files.
mkdir -p "$out/include" "$out/lib" "$work/build/zlib"
(cd "$work/src/zlib/tree" &&
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    echo "$file.c"
  done | xargs -P "$jobs" -I{} sh -c 'emcc $0 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c {} -o "$1/$(basename {} .c).o"' \
    "$flags" "$work/build/zlib" >"$work/zlib.log" 2>&1 &&
  emar rcs "$out/lib/libz.a" "$work/build/zlib"/*.o >>"$work/zlib.log" 2>&1 &&
  cp zlib.h zconf.h "$out/include/") || { tail -30 "$work/zlib.log"; fail "zlib: build failed"; }

echo "build-wasm-libs: libpng"
emcmake cmake -S "$work/src/libpng1.6/tree" -B "$work/build/libpng" "${cmake_common[@]}" -DPNG_SHARED=OFF \
  -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$out/include" \
  -DZLIB_LIBRARY="$out/lib/libz.a" -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
  >"$work/libpng.log" 2>&1 || { cat "$work/libpng.log"; fail "libpng: configure failed"; }
cmake --build "$work/build/libpng" -j "$jobs" --target install >>"$work/libpng.log" 2>&1 ||
  { tail -30 "$work/libpng.log"; fail "libpng: build failed"; }

echo "build-wasm-libs: pixman"
(cd "$work/src/pixman/tree" &&
  emconfigure ./configure --prefix="$out" --host=wasm32-unknown-emscripten --enable-static --disable-shared \
    --disable-openmp --disable-gtk --disable-libpng --disable-timers --disable-mmx --disable-sse2 --disable-ssse3 \
    --disable-vmx --disable-arm-simd --disable-arm-neon --disable-arm-iwmmxt --disable-mips-dspr2 --disable-loongson-mmi \
    --disable-gcc-inline-asm CFLAGS="$flags" >"$work/pixman.log" 2>&1 &&
  emmake make -C pixman -j "$jobs" install >>"$work/pixman.log" 2>&1) ||
  { tail -40 "$work/pixman.log"; fail "pixman: build failed"; }

echo "build-wasm-libs: FreeType"
emcmake cmake -S "$work/src/freetype/tree" -B "$work/build/freetype" "${cmake_common[@]}" -DFT_REQUIRE_ZLIB=ON \
  -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
  -DZLIB_INCLUDE_DIR="$out/include" -DZLIB_LIBRARY="$out/lib/libz.a" \
  >"$work/freetype.log" 2>&1 || { cat "$work/freetype.log"; fail "FreeType: configure failed"; }
cmake --build "$work/build/freetype" -j "$jobs" --target install >>"$work/freetype.log" 2>&1 ||
  { tail -30 "$work/freetype.log"; fail "FreeType: build failed"; }

# pixman's pkg-config file (its library's build alone installs none), and
# every such file naming the folder the libraries move to.
mkdir -p "$out/lib/pkgconfig"
pixman_version=$(sed -n 's/^PACKAGE_VERSION = //p' "$work/src/pixman/tree/Makefile")
cat >"$out/lib/pkgconfig/pixman-1.pc" <<PC
prefix=$out
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: Pixman
Description: The pixman library (version 1)
Version: $pixman_version
Cflags: -I\${includedir}/pixman-1
Libs: -L\${libdir} -lpixman-1
PC
grep -rlF "$out" "$out/lib" --include='*.pc' --include='*.cmake' --include='*.la' | xargs -r sed -i "s#$out#$prefix#g"

cp "$work/VERSIONS" "$out/VERSIONS"
rm -rf "$prefix"
mv "$out" "$prefix"
echo "build-wasm-libs: built $(tr '\n' ' ' <"$prefix/VERSIONS")into $prefix"
echo "$prefix"
