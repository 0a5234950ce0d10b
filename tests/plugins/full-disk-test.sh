#!/bin/sh
# full-disk-test.sh <wine-test.sh> <export-once host>
# The export folder becomes a small tmpfs in a mount namespace of the test's
# own. A first run writes the export; the disk is then filled, and a second
# run with a library too large for what is left must fail to write, leaving
# the first export whole and no temporary file. The native writer opens its
# files in the plug-in's process, inside the namespace (Wine's server, which
# would open files for CreateFileW, runs outside it).
set -eu
runner=$1 host=$2
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "full-disk test: no mount namespace here (root and CAP_SYS_ADMIN needed); skipped"
    exit 77
fi
user=$(id -un)
winamp="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Winamp"
ml="$winamp/Plugins/ml"
mkdir -p "$ml" "$winamp/Music"
export runner host ml
exec unshare -m sh -eu -c '
    mount --make-rprivate /
    mount -t tmpfs -o size=64k tmpfs "$ml" || { echo "full-disk test: cannot mount a tmpfs; skipped"; exit 77; }
    export_file="$ml/VidirudoVodedOrududeRizere.txt"
    TPN_EXPORT_FILES=3 "$runner" "$host"
    [ -s "$export_file" ] || { echo "FAILED: no first export"; exit 1; }
    cp "$export_file" /tmp/full-disk-first.$$
    dd if=/dev/zero of="$ml/filler" bs=1k 2>/dev/null || true
    TPN_EXPORT_FILES=3000 "$runner" "$host"
    status=0
    cmp -s "$export_file" /tmp/full-disk-first.$$ || { echo "FAILED: the previous export was not kept"; status=1; }
    [ ! -e "$export_file.tmp" ] || { echo "FAILED: a temporary file was left"; status=1; }
    rm -f /tmp/full-disk-first.$$
    [ $status = 0 ] && echo "ok: a full disk kept the previous export"
    exit $status
'
