#!/bin/sh
# The tool in a pipeline: a photo read from standard input ("-", a pipe as /dev/stdin) and an
# image written to standard output ("-" with -f). Each output must be byte for byte what the
# conversion of the same file to a named file gives, and stdout must hold nothing else; a
# reader that goes away is a failure; "-" where it cannot work is a usage error.
#   sh tests/tool/pipes.sh TESSALUME SAMPLE.heic
set -eu
tool=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "$*" >&2; exit 1; }

"$tool" convert "$sample" reference.jpg
"$tool" convert "$sample" reference.png
"$tool" thumbnail "$sample" reference.thumb.jpg

# name @ command (run by sh, $tool and $sample set) @ the file @ the reference it must equal
while IFS='@' read -r name command result reference; do
  [ -n "$name" ] || continue
  rm -f out.*
  tool="$tool" sample="$sample" sh -c "$command" 2>"$name.err" || fail "$name: exit $?: $(cat "$name.err")"
  cmp -s "$result" "$reference" || fail "$name: $result differs from $reference"
  [ ! -s "$name.err" ] || fail "$name: wrote to stderr: $(cat "$name.err")"
  ls out.*.tessalume-* >/dev/null 2>&1 && fail "$name: a temporary file is left"
  true
done <<'CASES'
stdin-to-file@"$tool" convert - out.jpg <"$sample"@out.jpg@reference.jpg
pipe-to-file@cat "$sample" | "$tool" convert - out.jpg@out.jpg@reference.jpg
dev-stdin-pipe@cat "$sample" | "$tool" convert /dev/stdin out.jpg@out.jpg@reference.jpg
dev-stdin-file@"$tool" convert /dev/stdin out.jpg <"$sample"@out.jpg@reference.jpg
file-to-stdout-jpeg@"$tool" convert -f jpeg "$sample" - >out.stdout@out.stdout@reference.jpg
file-to-stdout-png@"$tool" convert -f png "$sample" - >out.stdout@out.stdout@reference.png
stdin-to-stdout@cat "$sample" | "$tool" convert -f jpeg - - | cat >out.stdout@out.stdout@reference.jpg
thumbnail-pipes@cat "$sample" | "$tool" thumbnail -f jpeg - - >out.stdout@out.stdout@reference.thumb.jpg
CASES

# -v and the progress texts stay on stderr.
"$tool" convert -v -f jpeg "$sample" - >verbose.stdout 2>verbose.err
cmp -s verbose.stdout reference.jpg || fail "-v: stdout holds more than the image"
grep -q 'standard output' verbose.err || fail "-v: no line on stderr"

# Usage errors: exit 2 and a message that names the way out.
while IFS='@' read -r name command words; do
  [ -n "$name" ] || continue
  status=0
  tool="$tool" sample="$sample" sh -c "$command" >usage.out 2>usage.err </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$name: exit $status, not 2: $(cat usage.err)"
  grep -qF -- "$words" usage.err || fail "$name: '$words' not in: $(cat usage.err)"
  [ ! -s usage.out ] || fail "$name: wrote to stdout"
done <<'CASES'
stdout-without-format@"$tool" convert "$sample" -@-f jpeg, png, tiff or webp
stdin-in-batch@"$tool" convert - "$sample" -o outdir@not with -o DIR
stdin-with-output-dir@"$tool" convert - -o outdir@not with -o DIR
report-and-stdout@"$tool" convert -f jpeg --report - "$sample" -@would both write standard output
CASES

# Failures: exit 1, a line on stderr, nothing on stdout.
printf 'not a photo' >garbage
head -c 3000 "$sample" >truncated
while IFS='@' read -r name command words; do
  [ -n "$name" ] || continue
  status=0
  tool="$tool" sample="$sample" sh -c "$command" >fail.out 2>fail.err || status=$?
  [ "$status" -eq 1 ] || fail "$name: exit $status, not 1: $(cat fail.err)"
  grep -qF -- "$words" fail.err || fail "$name: '$words' not in: $(cat fail.err)"
  [ ! -s fail.out ] || fail "$name: wrote to stdout"
done <<'CASES'
empty-stdin@"$tool" convert -f jpeg - - </dev/null@standard input
garbage-stdin@"$tool" convert -f jpeg - - <garbage@standard input
truncated-stdin@cat truncated | "$tool" convert - out.jpg@standard input
CASES
[ ! -e out.jpg ] || fail "a failed conversion left its output"

# A reader that has gone: the tool says so and exits 1 instead of dying of SIGPIPE.
# The reader is gone before the tool starts.
{ sleep 0.2; status=0; "$tool" convert -f png "$sample" - 2>closed.err || status=$?; echo "$status" >closed.status; } | true
status=$(cat closed.status)
[ "$status" -eq 1 ] || fail "closed stdout: exit $status, not 1"
grep -q 'cannot write standard output' closed.err || fail "closed stdout: $(cat closed.err)"
echo "pipes: all cases pass"
