# Timing shared by the bench scripts (bash; sourced). $WORK is the script's scratch directory.

# time_once CPUS COMMAND...: runs the command (on the listed CPUs, or on all) with its times in
# $WORK/time.out and its errors in $WORK/stderr.out; a failed run ends the script.
time_once() {
    local cpus=$1
    shift
    local prefix=()
    [ "$cpus" = all ] || prefix=(taskset -c "$cpus")
    "${prefix[@]}" /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.out" "$@" >/dev/null 2>"$WORK/stderr.out" || {
        echo "failed: $*" >&2
        cat "$WORK/stderr.out" >&2
        exit 1
    }
}

# record LABEL: appends the last run's "wall cpu rss_kb" to $WORK/times/LABEL.
record() {
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/time.out" >>"$WORK/times/$1"
}

# run LABEL CPUS COMMAND...: one run, recorded under LABEL.
run() {
    time_once "${@:2}"
    record "$1"
}

# median COLUMN FILE
median() {
    sort -g -k"$1","$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
