#!/usr/bin/env bash
# Regenerates the small media files the tag reader tests read (committed in
# fixtures/; only needed again when a fixture changes). Needs sox, lame and
# ffmpeg. Each file is short so the folder stays small; the WMA files pass
# 64 KiB because the ASF reader reads one block of that size.
set -euo pipefail
cd "$(dirname "$0")/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

sox -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 2 sine 440 sine 660
sox -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 2 sine 440
sox -n -r 48000 -c 1 -b 16 "$work/mono48.wav" synth 10 sine 440
sox -n -r 96000 -c 2 -b 16 "$work/stereo96.wav" synth 1 sine 440 sine 660
sox -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 6 sine 440 sine 660

tags=(--tt "Fixture Title" --ta "Fixture Artist" --tl "Fixture Album" --ty 2004 --tn 3/12 --tg Rock)
lame --quiet --id3v2-only -b 128 "${tags[@]}" "$work/stereo.wav" cbr128.mp3
lame --quiet --id3v2-only -b 192 "${tags[@]}" "$work/stereo.wav" cbr192.mp3
lame --quiet --id3v2-only -V 4 "${tags[@]}" "$work/stereo.wav" vbr.mp3
lame --quiet --id3v2-only -m m -b 64 "${tags[@]}" "$work/mono.wav" mono.mp3
# The same tags written as ID3v2.4.
ff -i cbr128.mp3 -c copy -id3v2_version 4 -write_xing 0 id3v24.mp3

meta=(-metadata title="Fixture Title" -metadata artist="Fixture Artist" -metadata album="Fixture Album"
      -metadata date=2004 -metadata track=3/12 -metadata genre=Rock -metadata composer="Fixture Composer")
ff -i "$work/stereo.wav" -c:a aac -b:a 128k "${meta[@]}" -f ipod brand-m4a.m4a
ff -i "$work/stereo.wav" -c:a aac -b:a 128k "${meta[@]}" -brand mp42 -f mp4 brand-mp42.m4a
ff -i "$work/stereo.wav" -c:a aac -b:a 128k "${meta[@]}" -f mp4 brand-isom.m4a
ff -i "$work/mono.wav" -c:a aac -b:a 64k "${meta[@]}" -f ipod mono-aac.m4a
ff -i "$work/stereo96.wav" -c:a alac "${meta[@]}" -f ipod alac96.m4a

ff -i "$work/long.wav" -c:a wmav2 -b:a 128k "${meta[@]}" stereo.wma
ff -i "$work/mono48.wav" -c:a wmav2 -ar 48000 -ac 1 -b:a 64k "${meta[@]}" mono48.wma
