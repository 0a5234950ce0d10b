#!/usr/bin/env bash
# Regenerates the Apple Lossless files of the ALAC decoder tests (committed
# in fixtures/ with the PCM they were made from; only needed again when a
# fixture changes). Needs sox and ffmpeg. Lengths are not multiples of the
# 4096-sample frame, so each file ends with a frame that carries its own
# sample count.
#   alac-stereo.m4a  44.1 kHz stereo, media data before the movie
#   alac-mono.m4a    22.05 kHz mono, movie first
#   alac-raw.m4a     44.1 kHz stereo, frames stored uncompressed, movie first
set -euo pipefail
cd "$(dirname "$0")/fixtures"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

sox -R -n -r 44100 -c 2 -b 16 -t raw -e signed -L alac-stereo.pcm synth 1.3 sine 100-3000 vol 0.5 synth 1.3 sine mix 300-900
sox -R -n -r 22050 -c 1 -b 16 -t raw -e signed -L alac-mono.pcm synth 1.1 sine 200-5000 vol 0.6
sox -R -n -r 44100 -c 2 -b 16 -t raw -e signed -L alac-raw.pcm synth 0.2 whitenoise vol 0.5
ff -f s16le -ar 44100 -ac 2 -i alac-stereo.pcm -c:a alac -f ipod alac-stereo.m4a
ff -f s16le -ar 22050 -ac 1 -i alac-mono.pcm -c:a alac -movflags +faststart -f ipod alac-mono.m4a
ff -f s16le -ar 44100 -ac 2 -i alac-raw.pcm -c:a alac -compression_level 0 -movflags +faststart -f ipod alac-raw.m4a

# Fuzzing seeds. The reader's: short files of each kind. The frame
# decoder's: the 24 codec parameter bytes of a file's configuration, one
# byte of channels (1 or 2), then one of its frames (the first of each).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -R -n -r 8000 -c 2 -b 16 "$work/short.wav" synth 0.6 sine 300-900 vol 0.5
ff -i "$work/short.wav" -c:a alac -f ipod ../fuzz-seeds-alac/stereo.m4a
ff -i "$work/short.wav" -ac 1 -c:a alac -movflags +faststart -f ipod ../fuzz-seeds-alac/mono.m4a
ff -i "$work/short.wav" -c:a alac -compression_level 0 -movflags +faststart -f ipod ../fuzz-seeds-alac/raw.m4a
for name in stereo mono raw; do
    python3 - "../fuzz-seeds-alac/$name.m4a" "../fuzz-seeds-alac-frame/$name.bin" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.index(b'alac', data.index(b'stsd') + 12) + 8  # the inner "alac" atom's content
parameters = data[at + 4:at + 28]
channels = parameters[9]
sizes_at = data.index(b'stsz') + 4
first_size = struct.unpack('>I', data[sizes_at + 12:sizes_at + 16])[0]
media = data.index(b'mdat') + 4
open(sys.argv[2], 'wb').write(parameters + bytes([channels]) + data[media:media + first_size])
PY
done
