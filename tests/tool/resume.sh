#!/bin/sh
# A batch split over workers, as a batch engine runs it (the README's Kubernetes Job and GNU
# parallel recipes): four workers each take their share of a 200-file list, with --report and
# --skip-existing; one is killed with SIGKILL in the middle of its run, and its share is run
# again. At the end every output must be complete (byte for byte what a lone conversion of the
# same input gives), nothing half-written or temporary may be left, and the reports together
# must account for every input.
#   sh tests/tool/resume.sh TESSALUME SAMPLE.heic
set -eu
tool=$1
sample=$2
workers=4
files=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p archive/a archive/b out
i=0
while [ "$i" -lt "$files" ]; do
  # Two directories with the same names in each: -r keeps them apart.
  cp "$sample" "archive/$([ $((i % 2)) -eq 0 ] && echo a || echo b)/IMG_$(printf %04d $((i / 2))).HEIC"
  i=$((i + 1))
done
(cd archive && find . -name '*.HEIC' | sort) >list.txt
[ "$(wc -l <list.txt)" -eq "$files" ]
"$tool" convert "$sample" reference.jpg

# Worker INDEX, exactly as the README's Job runs it.
worker() {
  awk -v i="$1" -v n="$workers" 'NR % n == i' list.txt |
    (cd archive && "$tool" convert -r --files-from - --skip-existing -j 1 -t 1 -o ../out --report "../out/report-$1.jsonl")
}

pids=""
for index in 0 1 2 3; do
  worker "$index" 2>"worker-$index.log" &
  pids="$pids $!"
done
# Worker 2 dies abruptly once it has finished a few files.
victim=$(echo $pids | cut -d' ' -f3)
while [ "$(cat out/report-2.jsonl 2>/dev/null | wc -l)" -lt 5 ]; do sleep 0.01; done
# The tool runs in the subshell of the pipeline: kill the tool itself.
tool_pid=$(pgrep -P "$victim" -f "report-2.jsonl" || true)
for child in $(pgrep -P "$victim" || true); do
  tool_pid=${tool_pid:-$(pgrep -P "$child" -f "report-2.jsonl" || true)}
done
[ -n "$tool_pid" ] || { echo "worker 2 finished before it could be killed" >&2; exit 1; }
kill -KILL $tool_pid
for pid in $pids; do wait "$pid" || true; done
killed_done=$(wc -l <out/report-2.jsonl)
[ "$killed_done" -lt $((files / workers)) ] || { echo "worker 2 was not stopped" >&2; exit 1; }

# Restarted, as the batch engine restarts a failed worker.
worker 2 2>>worker-2.log

# Every input has an output, each complete; nothing else is there.
outputs=$(find out -name '*.jpg' | wc -l)
[ "$outputs" -eq "$files" ] || { echo "$outputs outputs for $files inputs" >&2; exit 1; }
for output in $(find out -name '*.jpg'); do
  cmp -s reference.jpg "$output" || { echo "$output is not complete" >&2; exit 1; }
done
leftovers=$(find out -name '.*' | wc -l)
[ "$leftovers" -eq 0 ] || { echo "temporary files left:" >&2; find out -name '.*' >&2; exit 1; }

# The reports account for every input: each one's last line says ok or skipped, and the
# restarted worker skipped exactly what the killed one had finished.
cat out/report-*.jsonl | sed -n 's/^{"input":"\([^"]*\)",.*"status":"\([a-z]*\)".*/\1 \2/p' >statuses.txt
[ "$(wc -l <statuses.txt)" -eq "$(cat out/report-*.jsonl | wc -l)" ] || { echo "a report line is malformed" >&2; exit 1; }
awk '{ last[$1] = $2 } END { for (input in last) print input, last[input] }' statuses.txt | sort >final.txt
[ "$(wc -l <final.txt)" -eq "$files" ] || { echo "the reports name $(wc -l <final.txt) inputs of $files" >&2; exit 1; }
if grep -v ' ok$' final.txt | grep -v ' skipped$'; then
  echo "inputs above did not end ok or skipped" >&2
  exit 1
fi
cut -d' ' -f1 final.txt | diff - list.txt >/dev/null || { echo "the reports do not name the list's inputs" >&2; exit 1; }
skipped=$(grep -c '"status":"skipped"' out/report-2.jsonl || true)
[ "$skipped" -ge "$killed_done" ] || { echo "the restart skipped $skipped, the killed worker had done $killed_done" >&2; exit 1; }
echo "resumed batch: $files inputs over $workers workers, one killed after $killed_done of its files and restarted: every output complete, nothing left over, every input reported"
