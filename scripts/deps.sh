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

# Configures the tree $1 with build type $2 for what the calling script
# needs, whatever the tree held before (a tree configured by another script
# or by hand): every project option is set on every run, ON when named in
# the arguments (TRELVIK_TESTS=ON ...), OFF otherwise; other arguments go to
# cmake as they are. The compiler cache is build/ccache unless CCACHE_DIR
# says otherwise.
trelvik_configure() {
  local tree="$1" type="$2"
  shift 2
  local named=" " extra=()
  for argument in "$@"; do
    case "$argument" in
      TRELVIK_*=ON) named+="${argument%=ON} " ;;
      *) extra+=("$argument") ;;
    esac
  done
  local options=()
  for option in TRELVIK_SANITIZE TRELVIK_TESTS TRELVIK_BENCH TRELVIK_FUZZ; do
    case "$named" in
      *" $option "*) options+=("-D$option=ON") ;;
      *) options+=("-D$option=OFF") ;;
    esac
  done
  export CCACHE_BASEDIR="$root"
  export CCACHE_DIR="${CCACHE_DIR:-$root/build/ccache}"
  cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${options[@]}" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${extra[@]}" >/dev/null
}

# Configures the Release tree (build/release unless TRELVIK_RELEASE_DIR
# names another) as scripts/run and every benchmark script share it:
# benchmarks on, tests off, so none of them reconfigures it for another.
# Builds the given targets, all of them when none is given, with $1 jobs.
# Sets `build` to the tree.
trelvik_release_build() {
  local jobs="$1"
  shift
  build="${TRELVIK_RELEASE_DIR:-$root/build/release}"
  trelvik_configure "$build" Release TRELVIK_BENCH=ON
  if [ $# -eq 0 ]; then
    cmake --build "$build" -j "$jobs"
  else
    cmake --build "$build" -j "$jobs" --target "$@"
  fi
}
