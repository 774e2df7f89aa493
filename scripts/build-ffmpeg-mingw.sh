#!/usr/bin/env bash
# Builds the static FFmpeg libraries the Windows clip player links (libavformat with the AVI reader only,
# libavcodec with the decoders of an AVI clip library, libswscale, libavutil) for i686 or x86_64 with MinGW-w64,
# from Debian's source package of the very FFmpeg version the Linux build uses.
#   usage: scripts/build-ffmpeg-mingw.sh i686|x86_64   (prints the install folder on its last line)
# The source comes from Debian's archive through the ordinary apt client, with a source list and apt state of
# its own (the machine's package sources stay untouched); apt checks it against the archive's signed index and
# dpkg-source against the package's checksums. The install is cached in ~/.cache/orbfx-ffmpeg/<version>-<hash of the configure flags>/<arch>
# and rebuilt only when either changes. Set ORBFX_FFMPEG_CACHE to cache elsewhere.
set -euo pipefail

arch=${1:?usage: $0 i686|x86_64}
case "$arch" in
  i686) ffmpeg_arch=x86 ;;
  x86_64) ffmpeg_arch=x86_64 ;;
  *) echo "unknown architecture: $arch" >&2; exit 2 ;;
esac

# The Linux build's FFmpeg: its development package names the source version.
version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev)
upstream=${version#*:}
upstream=${upstream%%-*}

decoders=(mjpeg mpeg4 msmpeg4v1 msmpeg4v2 msmpeg4v3 h264 huffyuv ffvhuff utvideo dvvideo mpeg1video mpeg2video
          rawvideo msrle msvideo1 cinepak)
parsers=(mjpeg mpeg4video h264 mpegvideo dvd_nav)
flags=(
  --target-os=mingw32 --arch="$ffmpeg_arch" --enable-cross-compile --cross-prefix="$arch-w64-mingw32-"
  --cc="$arch-w64-mingw32-gcc-posix"
  --enable-static --disable-shared --disable-autodetect --disable-everything
  --disable-programs --disable-doc --disable-debug --disable-network
  --disable-pthreads --enable-w32threads --disable-os2threads
  --disable-avdevice --disable-avfilter --disable-swresample --disable-postproc
  --enable-demuxer=avi --enable-protocol=file
  "${decoders[@]/#/--enable-decoder=}" "${parsers[@]/#/--enable-parser=}"
  --x86asmexe=nasm
)
# Windows' own threads guard FFmpeg's one-time set-up (each decoder's shared tables, its codec lock), which two
# players, or a player and its clip worker, may reach at the same moment. The player asks every decoder for one
# thread, so FFmpeg starts none.
# On 32-bit Windows the host calls in on a 4-byte aligned stack. FFmpeg's own code is built for that: its entry
# points (opening a decoder, decoding, converting) realign the stack before anything that keeps SSE values on it
# runs, and its C code is built without SSE (with it, GCC would assume the alignment anywhere in between).
# The flags and this script's build steps together key the cache.
key=$( (printf '%s\n' "${flags[@]}"; echo 1) | sha256sum | cut -c1-12)

cache=${ORBFX_FFMPEG_CACHE:-$HOME/.cache/orbfx-ffmpeg}
prefix=$cache/$upstream-$key/$arch
mkdir -p "$cache"
# Builds that run at the same time (two presets, two checkouts) wait for each other: one builds per architecture,
# one fetches the source.
exec 9>"$cache/build-$arch.lock"
flock 9
if [ -f "$prefix/.orbfx-complete" ]; then
  echo "$prefix"
  exit 0
fi

# Fetch and unpack the source once per version, shared by both architectures.
source_root=$cache/source-${version//:/_}
source_dir=$source_root/ffmpeg-$upstream
exec 8>"$cache/source.lock"
flock 8
if [ ! -f "$source_dir/configure" ]; then
  apt_dir=$cache/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
  apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
               -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" -qq update
  download=$source_root.download
  rm -rf "$download"
  mkdir -p "$download"
  (cd "$download" && apt-get "${apt_options[@]}" -qq source --download-only "ffmpeg=$version")
  # apt checked the downloaded files against the archive's signed source index; dpkg-source checks each file
  # against the checksums of the .dsc (its uploader's signature needs Debian's developer keyring, not installed).
  rm -rf "$source_root"
  mkdir -p "$source_root"
  (cd "$download" && dpkg-source --require-strong-checksums \
     -x ./*.dsc "$source_dir" >/dev/null)
  rm -rf "$download"
fi
exec 8>&-

build=$cache/build-$upstream-$key-$arch
rm -rf "$build" "$prefix"
mkdir -p "$build"
cd "$build"
"$source_dir/configure" --prefix="$prefix" "${flags[@]}" >configure.log
make -j"${ORBFX_FFMPEG_JOBS:-$(nproc)}" >make.log
make install >install.log
cd /
rm -rf "$build"
touch "$prefix/.orbfx-complete"
echo "$prefix"
