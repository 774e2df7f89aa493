#!/usr/bin/env bash
# Builds the static FFmpeg libraries the Windows clip player links (libavformat with the AVI reader only,
# libavcodec with the decoders of AVI clips, libswscale, libavutil) for i686 or x86_64 with MinGW-w64, from
# Debian's source package of the very FFmpeg version the Linux build uses, with the libraries its decoders need
# (zlib, dav1d) built static from their Debian source packages in the versions the Linux build runs with.
#   usage: scripts/build-ffmpeg-mingw.sh i686|x86_64   (prints the install folder on its last line)
# The sources come from Debian's archive through the ordinary apt client, with a source list and apt state of
# its own (the machine's package sources stay untouched); apt checks them against the archive's signed index and
# dpkg-source against the packages' checksums. The install is cached in
# ~/.cache/orbfx-ffmpeg/<version>-<hash of the configure flags and library versions>/<arch> and rebuilt only when
# one of them changes. Set ORBFX_FFMPEG_CACHE to cache elsewhere. Each library's build time goes to standard error.
set -euo pipefail
shopt -s inherit_errexit

arch=${1:?usage: $0 i686|x86_64}
case "$arch" in
  i686) ffmpeg_arch=x86 cpu_family=x86 ;;
  x86_64) ffmpeg_arch=x86_64 cpu_family=x86_64 ;;
  *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac

# The Linux build's FFmpeg: its development package names the source version; the libraries come in the versions
# that FFmpeg runs with there.
version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev)
upstream=${version#*:}
upstream=${upstream%%-*}
zlib_version=$(dpkg-query -W -f='${source:Version}\n' zlib1g | head -n1)  # one line per installed architecture
dav1d_version=$(dpkg-query -W -f='${source:Version}\n' libdav1d6 | head -n1)

# Every video decoder the AVI reader reaches from a four-character code (its tables of AVI tags, unofficial AVI
# tags and, as its fallback, QuickTime tags), except those that need hardware: AV1 goes to dav1d, as on Linux.
decoders=(aasc agm aic amv arbc asv1 asv2 aura aura2 avrn avrp avui ayuv cavs cdtoons cfhd cinepak clearvideo cljr
          cllc cscd cyuv dirac dnxhd dpx dvvideo dxtory dxv eightbps escape130 exr ffv1 ffvhuff fic flashsv flic flv
          fmvc fourxm fraps frwu g2m gif h261 h263 h263i h263p h264 hap hevc hq_hqa hqx huffyuv hymt imm4 imm5 indeo2
          indeo3 indeo4 indeo5 jpeg2000 jpegls kgv1 kmvc lagarith libdav1d loco lscr m101 magicyuv mimic mjpeg mjpegb
          mpeg1video mpeg2video mpeg4 msa1 mscc msmpeg4v1 msmpeg4v2 msmpeg4v3 msrle mss1 mss2 msvideo1 mszh mts2 mv30
          mvdv mvha mwsc notchlc pixlet png prores prosumer qdraw qpeg qtrle r10k r210 rasc rawvideo rpza rscc rv40
          scpr screenpresso sgi sgirle sheervideo smc snow sp5x speedhq srgc svq1 svq3 targa targa_y216 tdsc theora
          tiff truemotion1 truemotion2 truemotion2rt tscc tscc2 ulti utvideo v210 v308 v408 v410 vble vc1 vc1image
          vcr1 vmnc vp3 vp4 vp5 vp6 vp6a vp6f vp7 vp8 vp9 wcmv wmv1 wmv2 wmv3 wmv3image wnv1 xan_wc4 xl y41p ylc yuv4
          zero12v zerocodec zlib zmbv)
# The parsers of those codecs: the AVI reader has every video stream's headers parsed, as it does on Linux.
parsers=(av1 cavsvideo dirac dnxhd dpx dvd_nav gif h261 h263 h264 hevc jpeg2000 mjpeg mpeg4video mpegvideo png rv40
         vc1 vp3 vp8 vp9)
flags=(
  --target-os=mingw32 --arch="$ffmpeg_arch" --enable-cross-compile --cross-prefix="$arch-w64-mingw32-"
  --cc="$arch-w64-mingw32-gcc-posix"
  --enable-static --disable-shared --disable-autodetect --disable-everything
  --disable-programs --disable-doc --disable-debug --disable-network
  --disable-pthreads --enable-w32threads --disable-os2threads
  --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc
  --enable-zlib --enable-libdav1d
  --enable-demuxer=avi --enable-protocol=file
  "${decoders[@]/#/--enable-decoder=}" "${parsers[@]/#/--enable-parser=}"
  --x86asmexe=nasm
)
# Windows' own threads guard FFmpeg's one-time set-up (each decoder's shared tables, its codec lock), which two
# players, or a player and its clip worker, may reach at the same moment. The player asks every decoder for one
# thread, so neither FFmpeg nor dav1d starts any.
# On 32-bit Windows the host calls in on a 4-byte aligned stack. FFmpeg's own code is built for that: its entry
# points (opening a decoder, decoding, converting) realign the stack before anything that keeps SSE values on it
# runs, and its C code is built without SSE (with it, GCC would assume the alignment anywhere in between). zlib is
# plain C built the same way; dav1d's build assumes a 4-byte aligned stack on 32-bit Windows and realigns itself.
# The flags, the libraries' versions and this script's build steps together key the cache.
key=$( (printf '%s\n' "${flags[@]}"; echo "zlib=$zlib_version dav1d=$dav1d_version"; echo 2) | sha256sum | cut -c1-12)

cache=${ORBFX_FFMPEG_CACHE:-$HOME/.cache/orbfx-ffmpeg}
prefix=$cache/$upstream-$key/$arch
mkdir -p "$cache"
# Builds that run at the same time (two presets, two checkouts) wait for each other: one builds per architecture,
# one fetches a source.
exec 9>"$cache/build-$arch.lock"
flock 9
if [ -f "$prefix/.orbfx-complete" ]; then
  echo "$prefix"
  exit 0
fi

# Fetches and unpacks Debian's source package PACKAGE=VERSION once, shared by both architectures, and prints the
# folder it is unpacked in.
fetch_source() {
  local package=$1 version=$2
  local upstream=${version#*:}
  upstream=${upstream%%-*}
  local source_root=$cache/source-$package-${version//:/_}
  [ "$package" = ffmpeg ] && source_root=$cache/source-${version//:/_}
  local source_dir=$source_root/$package-$upstream
  exec 8>"$cache/source.lock"
  flock 8
  if [ ! -f "$source_dir/debian/control" ]; then
    local apt_dir=$cache/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s\n' \
      "http://deb.debian.org/debian bookworm main" "http://deb.debian.org/debian bookworm-updates main" \
      "http://deb.debian.org/debian-security bookworm-security main" >"$apt_dir/sources.list"
    local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
                       -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
                       -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -qq update
    local download=$source_root.download
    rm -rf "$download"
    mkdir -p "$download"
    # A stable update that the archive no longer serves falls back to the release's own version (zlib's update
    # changes only its minizip, which is not built here).
    (cd "$download" && { apt-get "${apt_options[@]}" -qq source --download-only "$package=$version" 2>/dev/null ||
                         { rm -f ./*; apt-get "${apt_options[@]}" -qq source --download-only "$package=${version%+deb*}"; }; }) >&2
    # apt checked the downloaded files against the archive's signed source index; dpkg-source checks each file
    # against the checksums of the .dsc (its uploader's signature needs Debian's developer keyring, not installed).
    rm -rf "$source_root"
    mkdir -p "$source_root"
    (cd "$download" && dpkg-source --require-strong-checksums -x ./*.dsc "$source_dir" >/dev/null 2>&1)
    rm -rf "$download"
  fi
  exec 8>&-
  echo "$source_dir"
}

ffmpeg_source=$(fetch_source ffmpeg "$version")
zlib_source=$(fetch_source zlib "$zlib_version")
dav1d_source=$(fetch_source dav1d "$dav1d_version")

build=$cache/build-$upstream-$key-$arch
rm -rf "$build" "$prefix"
mkdir -p "$build" "$prefix/lib" "$prefix/include"
jobs=${ORBFX_FFMPEG_JOBS:-$(nproc)}

timed() {
  local name=$1 started=$SECONDS
  shift
  "$@"
  echo "build-ffmpeg-mingw: $name for $arch built in $((SECONDS - started)) s" >&2
}

# zlib's library (Debian's source has no Windows makefile; the library is its C files and two headers) into the
# install folder, where FFmpeg's configure finds it and the player's build links it.
build_zlib() {
  mkdir -p "$build/zlib"
  local file
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
              uncompr zutil; do
    "$arch-w64-mingw32-gcc-posix" -O2 -c "$zlib_source/$file.c" -o "$build/zlib/$file.o"
  done
  "$arch-w64-mingw32-ar" rcs "$prefix/lib/libz.a" "$build/zlib"/*.o
  cp "$zlib_source/zlib.h" "$zlib_source/zconf.h" "$prefix/include/"
}

# dav1d with its assembly, all bit depths, without its programs.
build_dav1d() {
  cat >"$build/dav1d-cross.txt" <<EOF
[binaries]
c = '$arch-w64-mingw32-gcc-posix'
ar = '$arch-w64-mingw32-ar'
strip = '$arch-w64-mingw32-strip'
windres = '$arch-w64-mingw32-windres'
nasm = 'nasm'
[host_machine]
system = 'windows'
cpu_family = '$cpu_family'
cpu = '$arch'
endian = 'little'
EOF
  meson setup "$build/dav1d" "$dav1d_source" --cross-file "$build/dav1d-cross.txt" --prefix="$prefix" \
    --libdir=lib --buildtype=release --default-library=static -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Dlogging=false >"$build/dav1d-setup.log"
  ninja -C "$build/dav1d" -j"$jobs" install >"$build/dav1d.log"
}

build_ffmpeg() {
  mkdir -p "$build/ffmpeg"
  (cd "$build/ffmpeg" &&
   PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig "$ffmpeg_source/configure" --prefix="$prefix" "${flags[@]}" \
     --pkg-config=pkg-config --pkg-config-flags=--static \
     --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" >configure.log &&
   make -j"$jobs" >make.log &&
   make install >install.log)
}

timed zlib build_zlib
timed dav1d build_dav1d
timed FFmpeg build_ffmpeg
rm -rf "$build"
touch "$prefix/.orbfx-complete"
echo "$prefix"
