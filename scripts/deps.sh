#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when they are present.
# Sourced by the other scripts.
TRELVIK_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libicu-dev libpcre2-dev libssl-dev
  nlohmann-json3-dev libboost-dev
  unixodbc unixodbc-dev tdsodbc libsqliteodbc
)

trelvik_install_deps() {
  local missing=()
  for p in "${TRELVIK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Instaluję pakiety: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
}

# Configures the Release tree build/release (compiler cache in build/ccache
# unless CCACHE_DIR says otherwise) and builds the given targets, all of them
# when none is given, with $1 jobs. Sets `build` to the tree.
trelvik_release_build() {
  local jobs="$1"
  shift
  build="$root/build/release"
  export CCACHE_BASEDIR="$root"
  export CCACHE_DIR="${CCACHE_DIR:-$root/build/ccache}"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
  if [ $# -eq 0 ]; then
    cmake --build "$build" -j "$jobs"
  else
    cmake --build "$build" -j "$jobs" --target "$@"
  fi
}
