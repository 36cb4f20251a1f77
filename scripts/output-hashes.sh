#!/bin/sh
# Prints one line per output (its SHA-256 and what made it) of converting every sample and
# corpus file with the given tessalume binary: JPEG and PNG, with and without --keep-exif, on
# 1 and 4 decoding threads, and the thumbnails. Two builds that print the same lines write the
# same bytes.  Usage: scripts/output-hashes.sh TESSALUME [EXTRA OPTION...]
set -u
tool=$1
shift
# Kept apart: the loop below reuses the positional parameters.
extra="$*"
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for input in "$root"/samples/*.heic "$root"/../shared/corpus/*.hei[cf]; do
  [ -f "$input" ] || continue
  name=$(basename "$input")
  for threads in 1 4; do
    for variant in "convert jpg" "convert png" "convert jpg --keep-exif" "thumbnail jpg" "thumbnail png"; do
      set -- $variant
      command=$1 extension=$2
      shift 2
      out="$scratch/out.$extension"
      rm -f "$out"
      # shellcheck disable=SC2086 # the extra options are words
      if "$tool" "$command" -t "$threads" "$@" $extra "$input" "$out" >/dev/null 2>"$scratch/err"; then
        echo "$(sha256sum <"$out" | cut -c1-16) $name $command $extension -t$threads $*"
      else
        echo "failed           $name $command $extension -t$threads $* : $(tail -n 1 "$scratch/err" | sed "s|$input|INPUT|g")"
      fi
    done
  done
done
