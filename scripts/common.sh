# Shared by scripts/run and scripts/test: package installation and the build.
set -euo pipefail

MIRELANT_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

mirelant_missing_packages() {
    local missing=()
    local pkg
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done <"$MIRELANT_ROOT/scripts/packages"
    echo "${missing[@]:-}"
}

mirelant_install_packages() {
    local missing
    missing=$(mirelant_missing_packages)
    [[ -z "$missing" ]] && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "Mirelant needs these Debian packages. Install them with:" >&2
        echo "  sudo apt-get install $missing" >&2
        exit 1
    fi
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing
}

# mirelant_build <build-dir> <build-type> [extra cmake arguments...]
mirelant_build() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$MIRELANT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
    cmake --build "$dir" --parallel "$(nproc)"
}
