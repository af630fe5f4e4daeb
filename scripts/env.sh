# Sourced by the other scripts: paths and the compiler cache, shared by every checkout on this machine.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"      # cache hits across clones in other folders
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=${TAVIK_JOBS:-$(nproc)}   # several checkouts building at once set this lower
