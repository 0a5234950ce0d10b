#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing.
# Another package manager holding its locks is waited for (up to
# TPN_PACKAGE_LOCK_TIMEOUT seconds, 300 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=package-lock.sh
source "$here/package-lock.sh"
lock_limit=${TPN_PACKAGE_LOCK_TIMEOUT:-300}
# Tests point these at lock files and a package list of their own.
read -r -a lock_files <<<"${TPN_PACKAGE_LOCK_FILES:-${package_lock_files[*]}}"
package_list=${TPN_PACKAGE_LIST:-$here/debian-packages.txt}

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$package_list"
((${#missing[@]})) || exit 0

cannot_install() {
  echo "error: could not install: ${missing[*]}" >&2
  echo "Retry with: apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  echo "(or run this script again once the package manager is free)" >&2
  exit 1
}

echo "Installing: ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "error: run as root to install the missing packages" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Server packages (prosody, coturn) must not start their system services:
# the tests start servers of their own and leave nothing running.
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi

deadline=$((SECONDS + lock_limit))
remaining() { local left=$((deadline - SECONDS)); echo $((left > 0 ? left : 0)); }

# apt-get update takes the lists lock without waiting: wait first, and try
# again when another program took the lock in between.
wait_for_package_locks "$(remaining)" "${lock_files[@]}" || cannot_install
until apt-get update -qq; do
  holder=$(package_lock_holder "${lock_files[@]}")
  [[ -n "$holder" ]] || cannot_install
  wait_for_package_locks "$(remaining)" "${lock_files[@]}" || cannot_install
done
wait_for_package_locks "$(remaining)" "${lock_files[@]}" || cannot_install
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout="$(remaining)" "${missing[@]}" ||
  cannot_install
