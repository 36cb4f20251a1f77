#!/bin/sh
# Compares the PNG that a tessalume binary writes for each sample and corpus file with the PNG
# of the same file's primary image from heif-convert (Debian's libheif-examples), if that is
# installed: one line per file with the largest difference of any sample, in levels. Files
# that either of the two cannot convert are listed as such. Nothing is kept.
# Usage: scripts/compare-heif-convert.sh TESSALUME [OPTION...]   (options go to tessalume)
set -u
tool=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
for needed in heif-convert heif-info compare; do
  if ! command -v "$needed" >/dev/null 2>&1; then
    echo "$needed is not installed: nothing compared"
    exit 0
  fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
worst=0
for input in "$root"/samples/*.heic "$root"/../shared/corpus/*.hei[cf]; do
  [ -f "$input" ] || continue
  name=$(basename "$input")
  rm -f "$scratch"/*
  if ! "$tool" convert "$@" "$input" "$scratch/ours.png" >/dev/null 2>&1; then
    echo "$name: tessalume cannot convert it"
    continue
  fi
  if ! heif-convert --quiet "$input" "$scratch/ref.png" >/dev/null 2>&1; then
    echo "$name: heif-convert cannot convert it"
    continue
  fi
  # heif-convert writes every top-level image, numbered in the order heif-info lists them,
  # when there are several.
  reference="$scratch/ref.png"
  if [ ! -f "$reference" ]; then
    index=$(heif-info "$input" | grep '^image:' | grep -n 'primary' | cut -d: -f1)
    reference="$scratch/ref-$index.png"
  fi
  # Peak absolute error in 16-bit units; 257 is one level of 8 bits. Alpha is left out.
  peak=$(compare -metric PAE -alpha off "$scratch/ours.png" "$reference" null: 2>&1 | cut -d' ' -f1)
  case $peak in
    ''|*[!0-9.]*) echo "$name: not comparable ($peak)"; continue ;;
  esac
  levels=$(awk -v p="$peak" 'BEGIN { printf "%d", p / 257 + 0.5 }')
  echo "$name: at most $levels levels apart"
  [ "$levels" -gt "$worst" ] && worst=$levels
done
echo "largest difference: $worst levels"
