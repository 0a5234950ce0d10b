#!/usr/bin/env bash
# make-mp3-tree.sh <folder> [files, default 20000]
# Builds the scan benchmark's music tree: one second of a tone encoded once
# with lame, copied under <folder>/Artist NN/Album NN/ with an ID3v2.3 tag of
# its own (title, artist, album, track number) ahead of each copy, 50 tracks
# per album.
set -euo pipefail
folder=$1 count=${2:-20000}
command -v lame >/dev/null || { echo "lame is missing (scripts/debian-packages.txt)" >&2; exit 1; }
mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 441 Hz square wave, 16-bit mono little-endian, one second.
high=$(printf '\\x00\\x20%.0s' {1..50})
low=$(printf '\\x00\\xe0%.0s' {1..50})
printf "$high$low" >"$work/period.raw"
for _ in {1..441}; do cat "$work/period.raw"; done >"$work/tone.raw"
lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 64 "$work/tone.raw" "$work/tone.mp3" \
    2>"$work/lame.log" || { cat "$work/lame.log" >&2; exit 1; }

# Big-endian 32-bit number, and the same in the tag header's 7-bit bytes
# (printf -v: no subshell per file).
be32() { printf -v bytes '\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); printf "$bytes"; }
syncsafe32() { printf -v bytes '\\x%02x' $(($1 >> 21 & 127)) $(($1 >> 14 & 127)) $(($1 >> 7 & 127)) $(($1 & 127)); printf "$bytes"; }
# A text frame: id, size, flags, then ISO-8859-1 text after its encoding byte.
frame() { printf '%s' "$1"; be32 $((${#2} + 1)); printf '\0\0\0%s' "$2"; }

per_album=50
made=0
while ((made < count)); do
    artist=$((made / (per_album * 10))) album=$((made / per_album % 10))
    dir="$folder/Artist $artist/Album $album"
    mkdir -p "$dir"
    files=()
    for ((track = 1; track <= per_album && made < count; track++, made++)); do
        title="Song $made" who="Artist $artist" record="Album $album of Artist $artist"
        frames_size=$((4 * 11 + ${#title} + ${#who} + ${#record} + ${#track}))
        file="$dir/Track $track.mp3"
        { printf 'ID3\3\0\0'; syncsafe32 $frames_size
          frame TIT2 "$title"; frame TPE1 "$who"; frame TALB "$record"; frame TRCK "$track"; } >"$file"
        files+=("$file")
    done
    tee -a "${files[@]}" <"$work/tone.mp3" >/dev/null
done
echo "$made files under $folder"
