# Shared by the scripts in this folder; source it, do not run it.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VCHORUS_BUILD_DIR:-$repo_root/build}"
artefacts="$build_dir/VChorus_artefacts/Release"

# Plug-in editors hold a web view, which needs an X display; Xvfb stands in on a headless machine.
with_display() { if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a "$@"; fi; }

# Clones in different folders (CI's fresh clone, a second checkout) share ccache hits
# only when paths inside the repository are hashed relative to it.
export CCACHE_BASEDIR="$repo_root"
