#!/usr/bin/env bash
# Regenerates the small media files the tag reader tests read (committed in
# fixtures/; only needed again when a fixture changes). Needs sox, lame and
# ffmpeg. Each file is short so the folder stays small; stereo.wma and
# mono48.wma pass the 64 KiB block the ASF reader reads, short.wma does not.
set -euo pipefail
cd "$(dirname "$0")/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

sox -R -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 2 sine 440 sine 660
sox -R -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 2 sine 440
sox -R -n -r 48000 -c 1 -b 16 "$work/mono48.wav" synth 10 sine 440
sox -R -n -r 96000 -c 2 -b 16 "$work/stereo96.wav" synth 1 sine 440 sine 660
sox -R -n -r 44100 -c 2 -b 16 "$work/long.wav" synth 6 sine 440 sine 660
sox -R -n -r 22050 -c 1 -b 16 "$work/short22050.wav" synth 3 sine 440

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
ff -i "$work/short22050.wav" -c:a wmav2 -b:a 32k "${meta[@]}" short.wma

# Fuzzing seeds: short files with their headers and tags first, and ID3v2
# tags whose compressed frames are corrupt.
seeds=../fuzz-seeds
mkdir -p "$seeds/mp3" "$seeds/mp4" "$seeds/asf"
sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.1 sine 440
lame --quiet -b 128 "${tags[@]}" "$work/short.wav" "$seeds/mp3/tagged.mp3"
ff -i "$seeds/mp3/tagged.mp3" -c copy -id3v2_version 4 "$seeds/mp3/tagged-v24.mp3"
lame --quiet -t -b 128 "$work/short.wav" "$work/frames.mp3"
frames=$(xxd -p "$work/frames.mp3" | tr -d '\n')
# TIT2 flagged compressed (v2.3: flag 0x80 and a 4-byte decompressed size)
# followed by bytes that are not a zlib stream; then the same in v2.4 with a
# data length indicator (flags 0x09) and a cut zlib stream.
{ printf 'ID3\x03\x00\x00\x00\x00\x00\x1c'
  printf 'TIT2\x00\x00\x00\x12\x00\x80\x00\x00\x01\x00\x78\x9c\xff\xff\x00\x13\x37\x42\x42\x42\x42\x42\x42\x42'
  echo "$frames" | xxd -r -p; } > "$seeds/mp3/corrupt-compressed-v23.mp3"
{ printf 'ID3\x04\x00\x00\x00\x00\x00\x1a'
  printf 'TIT2\x00\x00\x00\x10\x00\x09\x00\x00\x02\x00\x78\x9c\xcb\x48\xcd\xc9\xc9\x57\x28\xcf\x2f\xca'
  echo "$frames" | xxd -r -p; } > "$seeds/mp3/corrupt-compressed-v24.mp3"
ff -i "$work/short.wav" -c:a aac -b:a 64k "${meta[@]}" -movflags +faststart -f ipod "$seeds/mp4/aac.m4a"
ff -i "$work/short.wav" -c:a alac "${meta[@]}" -movflags +faststart -f ipod "$seeds/mp4/alac.m4a"
head -c 8192 stereo.wma > "$seeds/asf/header.wma"
