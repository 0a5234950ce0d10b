#!/usr/bin/env bash
# Regenerates the small media files the transcoder tests read (committed in
# fixtures/; only needed again when a fixture changes). Needs sox, lame and
# ffmpeg. The MP3 files and the WMA files of the tag reader tests
# (tests/library/fixtures) serve these tests too; this script adds the
# MPEG-4 files, written moov-first so that a cut file still has its index.
# The signals sweep in frequency so that no stretch repeats and a position in
# them can be found by correlation; the AAC file is loud noise over a sweep,
# which makes the encoders spend their largest frames.
set -euo pipefail
cd "$(dirname "$0")/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

sox -G -R -n -r 44100 -c 2 -b 16 "$work/loud.wav" synth 5 whitenoise vol 0.7 synth 5 sine mix 200-6000 gain -n -0.5
sox -R -n -r 22050 -c 1 -b 16 "$work/mono22050.wav" synth 33 sine 100-3000 vol 0.6
ff -i "$work/loud.wav" -c:a aac -b:a 128k -movflags +faststart -f ipod aac.m4a
ff -i "$work/mono22050.wav" -c:a aac -b:a 20k -movflags +faststart -f ipod mono22050.m4a

# Fuzzing seeds for the MP3 input scan: a short stream behind an ID3v2 tag,
# behind an album-id header, and behind junk bytes.
seeds=../fuzz-seeds
sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.1 sine 440
lame --quiet -b 128 --tt "Seed" "$work/short.wav" "$seeds/id3.mp3"
lame --quiet -t -m m -b 32 --resample 22.05 "$work/short.wav" "$work/frames.mp3"
{ printf 'AiD\x01\x0a\x00\x00\x00\x00\x00'; cat "$work/frames.mp3"; } > "$seeds/aid.mp3"
{ printf 'junk\xff\xfa\x00\x00\xff\xe2'; cat "$work/frames.mp3"; } > "$seeds/junk.mp3"
