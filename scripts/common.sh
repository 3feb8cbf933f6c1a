# Shared by scripts/run and scripts/test: package installs and the build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# install_packages [section ...]: installs every package of the given sections
# of scripts/packages.txt (all of them when none is given) that is not
# installed yet.
install_packages() {
    local missing=() wanted=" $* " section="" pkg
    while read -r pkg; do
        pkg="${pkg%%#*}"
        pkg="${pkg//[[:space:]]/}"
        [ -n "$pkg" ] || continue
        if [[ "$pkg" == \[*\] ]]; then
            section="${pkg:1:${#pkg}-2}"
            continue
        fi
        [ $# -eq 0 ] || [[ "$wanted" == *" $section "* ]] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages.txt"
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build <build dir> <build type> [target] [cmake option ...]
configure_and_build() {
    local dir="$1" type="$2" target=()
    [ $# -ge 3 ] && [ -n "$3" ] && target=(--target "$3")
    shift $(( $# >= 3 ? 3 : $# ))
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "${JOBS:-$(nproc)}" "${target[@]}"
}
