#!/usr/bin/env bash
# The set-up's wait for the package manager's locks, against lock files of
# the test's own held with POSIX record locks (fcntl), as apt and dpkg take
# them; the machine's own package locks are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/package-lock.sh"
work=$(mktemp -d)
holders=()
cleanup() { for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
failures=0 passes=0
check() { # <description> <command...>
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# hold <file> <seconds>: a process holding a write lock on the file; returns
# once the lock is taken.
hold() {
  python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[1] + ".taken", "w").close()
time.sleep(float(sys.argv[2]))' "$1" "$2" &
  holders+=($!)
  for _ in $(seq 100); do [[ -e "$1.taken" ]] && return 0; sleep 0.05; done
  echo "the lock holder did not start"; exit 1
}

dpkg_lock=$work/lock-frontend lists_lock=$work/lists-lock
touch "$dpkg_lock" "$lists_lock"

# No lock held: no wait, no message.
out=$(wait_for_package_locks 5 "$dpkg_lock" "$lists_lock")
check "free locks are not waited for" test -z "$out"

# A flock(2) lock is another kind, which apt neither takes nor sees.
flock "$dpkg_lock" sleep 3 &
holders+=($!)
sleep 0.3
check "a flock lock is not taken for the package manager's" test -z "$(package_lock_holder "$dpkg_lock")"

# A held lock is waited for, named once, and the wait ends when it is released.
hold "$lists_lock" 2
start=$SECONDS
out=$(wait_for_package_locks 30 "$dpkg_lock" "$lists_lock")
check "the wait proceeds once the lock is released" test $? -eq 0
check "the wait says once what it waits for" test "$(grep -c "to release the package manager lock $lists_lock" <<<"$out")" -eq 1
check "the wait lasted until the release" test $((SECONDS - start)) -ge 1

# A lock held past the limit fails the wait, and the install step names the
# packages and the command to retry.
hold "$dpkg_lock" 30
set +e
wait_for_package_locks 1 "$dpkg_lock" "$lists_lock" >/dev/null 2>"$work/wait.err"
status=$?
set -e
check "a lock held past the limit fails the wait" test $status -eq 1
check "the failed wait names the lock" grep -q "lock $dpkg_lock is still held by process" "$work/wait.err"
if [[ $(id -u) -eq 0 ]]; then
  printf '# a package list of the test\ntpn-package-that-is-not-installed\n' >"$work/packages.txt"
  set +e
  TPN_PACKAGE_LIST="$work/packages.txt" TPN_PACKAGE_LOCK_FILES="$dpkg_lock $lists_lock" TPN_PACKAGE_LOCK_TIMEOUT=1 \
    "$root/scripts/ensure-packages.sh" >"$work/ensure.out" 2>&1
  status=$?
  set -e
  check "the install step fails when the lock stays held" test $status -eq 1
  check "the failure names the packages" grep -q "could not install: tpn-package-that-is-not-installed" "$work/ensure.out"
  check "the failure gives the retry command" grep -q "Retry with: apt-get update && apt-get install -y --no-install-recommends tpn-package-that-is-not-installed" "$work/ensure.out"
fi

echo "$passes passed, $failures failed"
((failures == 0))
