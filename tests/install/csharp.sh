#!/bin/sh
# The README's C# program, exactly as the README shows it: installed into a prefix of its own,
# compiled by mcs against the installed assembly, run by mono without LD_LIBRARY_PATH. It must
# convert the sample with progress reports and fail cleanly on a missing file.
set -eu
build=$1
source=$2
mcs=$3
mono=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$work/prefix" >/dev/null
assembly=$(find "$work/prefix" -name Tessalink.dll)
test -f "$assembly"
libdir=$(dirname "$assembly")
test -e "$libdir/libTessalink.so.1"
test -f "$assembly.config"
# At run time the assembly reaches the libraries by their sonames (Tessalink.dll.config), as
# from a runtime package that has no unversioned links.
rm -f "$libdir/libTessalink.so" "$libdir/libTessalume.so"

# The block that follows the README's line "```csharp" with "// convert.cs" at its top.
awk '/^```csharp$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' "$source/README.md" >"$work/convert.cs"
head -n 1 "$work/convert.cs" | grep -q '^// convert.cs: ' || { echo "README has no C# program" >&2; exit 1; }
mkdir "$work/app"
"$mcs" -nologo -warnaserror+ -r:"$assembly" -out:"$work/app/convert.exe" "$work/convert.cs"

MONO_PATH=$libdir "$mono" "$work/app/convert.exe" "$source/samples/sample.heic" "$work/photo.jpg" >"$work/progress.txt"
test -s "$work/photo.jpg"
head -c 3 "$work/photo.jpg" | od -An -tx1 | grep -q 'ff d8 ff'
grep -q '^  0% sample.heic - Reading HEIC file$' "$work/progress.txt"
grep -q '^100% sample.heic - Conversion successfull$' "$work/progress.txt"
test "$(wc -l <"$work/progress.txt")" -eq 7

if MONO_PATH=$libdir "$mono" "$work/app/convert.exe" "$work/missing.heic" "$work/missing.jpg" >/dev/null 2>"$work/error.txt"; then
  echo "a missing input did not fail" >&2
  exit 1
fi
grep -q "missing.heic: File is not a valid HEIC file (.*No such file or directory)" "$work/error.txt"

# The batch, with a file that is no photo between two that are: a line per file, in order.
printf 'not a photo' >"$work/text.heic"
cp "$source/samples/sample.heic" "$work/second.heic"
mkdir "$work/batch"
if MONO_PATH=$libdir "$mono" "$work/app/convert.exe" --into "$work/batch" "$source/samples/sample.heic" "$work/text.heic" \
     "$work/second.heic" >"$work/batch.txt"; then
  echo "a batch with a bad file did not fail" >&2
  exit 1
fi
test "$(sed -n 1p "$work/batch.txt")" = "converted $source/samples/sample.heic -> $work/batch/sample.jpg"
test "$(sed -n 2p "$work/batch.txt")" = "failed $work/text.heic: File is not a valid HEIC file (NotHEIF)"
test "$(sed -n 3p "$work/batch.txt")" = "converted $work/second.heic -> $work/batch/second.jpg"
test -s "$work/batch/sample.jpg" && test -s "$work/batch/second.jpg"
test -f "$libdir/Tessalink.xml"
echo "the README's C# program converts with progress against the installed assembly"
