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

# mirelant_configure <build-dir> <build-type> [extra cmake arguments...]
mirelant_configure() {
    local dir=$1 type=$2
    shift 2
    cmake -S "$MIRELANT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

# mirelant_build <build-dir> <build-type> [extra cmake arguments...]
mirelant_build() {
    mirelant_configure "$@"
    cmake --build "$1" --parallel "$(nproc)"
}

# mirelant_build_label <build-dir> <label>: builds only the tests that carry
# the ctest label (and what they need).
mirelant_build_label() {
    local dir=$1 label=$2
    local targets
    mapfile -t targets < <(cd "$dir" && ctest -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: *//p')
    cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"
}

# What the sanitizer build's programs (the tests, and the tools the build
# runs) do when they find a fault: stop with a stack trace, so the test fails.
# Leaks are reported too; scripts/sanitize/leaks.supp is where a system
# library's leak (something it sets up once and never frees) would be silenced.
mirelant_sanitizer_options() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$MIRELANT_ROOT/scripts/sanitize/leaks.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
}
