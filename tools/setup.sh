# Sourced by run.sh and test.sh: installs missing Debian packages and configures a build.
# quelmar_setup            installs what tools/debian-packages.txt lists
# quelmar_configure DIR TYPE [cmake args...]

quelmar_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

quelmar_setup() {
  local missing=()
  local pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$quelmar_root/tools/debian-packages.txt"
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quelmar_configure() {
  local dir="$1" type="$2"
  shift 2
  cmake -S "$quelmar_root" -B "$quelmar_root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
}
