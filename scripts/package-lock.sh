#!/usr/bin/env bash
# Waiting for the package manager's locks (sourced by ensure-packages.sh).
#
# apt and dpkg take POSIX record locks (fcntl) on their lock files; another
# apt-get, an unattended upgrade or a package tool may hold them for minutes.
# apt's own DPkg::Lock::Timeout covers only the install step, so the set-up
# waits here itself, reading the kernel's lock table (/proc/locks) instead of
# trying the locks, which would need the package tools it is about to install.

# The lock files apt-get update and apt-get install take.
package_lock_files=(
    /var/lib/dpkg/lock-frontend
    /var/lib/dpkg/lock
    /var/lib/apt/lists/lock
    /var/cache/apt/archives/lock
)

# Prints "<pid> <file>" for the first of the given files a process holds a
# POSIX or open-file-description lock on; prints nothing when none is held.
package_lock_holder() {
    local file dev inode major minor
    for file in "$@"; do
        [[ -e "$file" ]] || continue
        read -r dev inode < <(stat -L -c '%d %i' "$file") || continue
        # /proc/locks names the file as MAJOR:MINOR:INODE, the numbers of the
        # device in hexadecimal.
        major=$(( (dev >> 8) & 0xfff ))
        minor=$(( (dev & 0xff) | ((dev >> 12) & 0xfff00) ))
        local id
        id=$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")
        local holder
        holder=$(awk -v id="$id" '($2 == "POSIX" || $2 == "OFDLCK") && $6 == id { print $5; exit }' /proc/locks)
        if [[ -n "$holder" ]]; then
            echo "$holder $file"
            return 0
        fi
    done
}

# wait_for_package_locks <seconds> [lock files...]: returns 0 once none of the
# files (by default the package manager's) is locked, 1 when one still is after
# <seconds>. Says once what it waits for.
wait_for_package_locks() {
    local limit=$1
    shift
    local files=("$@")
    ((${#files[@]})) || files=("${package_lock_files[@]}")
    local deadline=$((SECONDS + limit)) said=0 holder pid file name
    while holder=$(package_lock_holder "${files[@]}") && [[ -n "$holder" ]]; do
        read -r pid file <<<"$holder"
        if ((SECONDS >= deadline)); then
            echo "The package manager lock $file is still held by process $pid after $limit s." >&2
            return 1
        fi
        if ((!said)); then
            name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "a process")
            echo "Waiting for $name (process $pid) to release the package manager lock $file (up to $limit s)..."
            said=1
        fi
        sleep 1
    done
    return 0
}
