#!/bin/bash
# The bash completion of tessalume: commands first, each command's own options, values of the
# options that take a choice, and file names elsewhere.
set -eu
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch IMG_0001.HEIC notes.txt "My Photo.heic"
mkdir photos "My Photos"
failures=0
complete_line() {
    # The words of the line; the last one is the word being completed.
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tessalume
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@")
    if [ "$got" != "$want" ]; then
        echo "completing '$*': got '$got', want '$want'" >&2
        failures=$((failures + 1))
    fi
}
expect "convert" tessalume con
expect "convert help info thumbnail" tessalume ""
expect "--keep-exif" tessalume convert --ke
expect "--with-aux" tessalume convert --wi
expect "" tessalume thumbnail --al
expect "" tessalume thumbnail --ke
expect "--json" tessalume info --js
expect "--sdr --skip-existing --srgb --strict --strip" tessalume convert --s
expect "--max-side" tessalume convert --max-s
expect "" tessalume thumbnail --max-s
expect "--size" tessalume thumbnail --si
expect "perceptual relative" tessalume convert --srgb --intent ""
expect "jpeg png tiff webp" tessalume convert -f ""
expect "tiff" tessalume convert -f t
expect "deflate lzw none" tessalume convert --tiff-compression ""
expect "--tiff-compression" tessalume thumbnail --ti
expect "--lossless" tessalume convert --lo
expect "png" tessalume -f p
expect "photos" tessalume convert -o ph
expect "IMG_0001.HEIC" tessalume convert IMG
expect "photos" tessalume convert -r pho
expect "convert info thumbnail" tessalume help ""
# Names with spaces stay whole: one name each.
count_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tessalume
    echo "${#COMPREPLY[@]}:${COMPREPLY[*]}"
}
[ "$(count_line tessalume convert -o My)" = "1:My Photos" ] || { echo "-o My: $(count_line tessalume convert -o My)" >&2; failures=$((failures + 1)); }
case "$(count_line tessalume convert "My P")" in "2:My Photo.heic My Photos" | "2:My Photos My Photo.heic") true ;; *) false ;; esac || { echo "My P: $(count_line tessalume convert "My P")" >&2; failures=$((failures + 1)); }
# Options before the command still leave the command to complete.
expect "convert" tessalume -v con
[ "$failures" = 0 ] || exit 1
echo "bash completion: all cases complete as expected"
