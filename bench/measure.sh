# Sourced by the benchmark scripts: one way of timing a command as a whole
# process, and of pairing two commands so that a change in the machine's
# load falls on both alike.

# measure COMMAND...: runs it once; sets wall (seconds), cpu (the processor
# time of user and system, seconds) and peak (KB).
measure() {
  local start end user system
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%U %S %M' -o peak.txt "$@" >/dev/null 2>run.err; then
    echo "failed: $*" >&2
    cat run.err >&2
    exit 1
  fi
  end=$EPOCHREALTIME
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}')
  read -r user system peak < <(tail -n 1 peak.txt)
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.2f", u + s}')
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
lowest() { sort -g | head -n 1; }
highest() { sort -g | tail -n 1; }
per_pixel() { awk -v kb="$1" -v n="$2" 'BEGIN {printf "%.1f", kb * 1024 / n}'; }

# paired LABEL PAIRS A B: runs the commands in the arrays named A and B in
# turn PAIRS times, after one run of each that is not counted. Prints each
# pair, then the medians and the median of the ratios A/B, of the wall times
# and of the processor times (on a machine loaded by other work the wall
# times' ratio tends to the processor times'); sets ratio, wall_a, wall_b
# (medians), peak_a and peak_b (largest).
paired() {
  local label=$1 count=$2 run
  local -n command_a=$3 command_b=$4
  local walls_a=() walls_b=() ratios=() peaks_a=() peaks_b=() cpus_a=() cpus_b=() cpu_ratios=()
  measure "${command_a[@]}"
  measure "${command_b[@]}"
  for ((run = 1; run <= count; run++)); do
    measure "${command_a[@]}"
    walls_a+=("$wall")
    peaks_a+=("$peak")
    cpus_a+=("$cpu")
    measure "${command_b[@]}"
    walls_b+=("$wall")
    peaks_b+=("$peak")
    cpus_b+=("$cpu")
    ratios+=("$(awk -v a="${walls_a[-1]}" -v b="$wall" 'BEGIN {printf "%.3f", a / b}')")
    cpu_ratios+=("$(awk -v a="${cpus_a[-1]}" -v b="$cpu" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}')")
    printf '  pair %2d: %s %7.3f s (processor %.2f s), %s %7.3f s (processor %.2f s), ratio %.2f\n' "$run" "$3" \
      "${walls_a[-1]}" "${cpus_a[-1]}" "$4" "$wall" "$cpu" "${ratios[-1]}"
  done
  wall_a=$(printf '%s\n' "${walls_a[@]}" | median)
  wall_b=$(printf '%s\n' "${walls_b[@]}" | median)
  peak_a=$(printf '%s\n' "${peaks_a[@]}" | highest)
  peak_b=$(printf '%s\n' "${peaks_b[@]}" | highest)
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%s: %s %.3f s (median), %s %.3f s (median); %s / %s = %.2f (median of %d pairs, from %.2f to %.2f)\n' \
    "$label" "$3" "$wall_a" "$4" "$wall_b" "$3" "$4" "$ratio" "$count" \
    "$(printf '%s\n' "${ratios[@]}" | lowest)" "$(printf '%s\n' "${ratios[@]}" | highest)"
  printf '%s, processor time: %s %.2f s (median), %s %.2f s (median); ratio %.2f (median of the pairs)\n' \
    "$label" "$3" "$(printf '%s\n' "${cpus_a[@]}" | median)" "$4" "$(printf '%s\n' "${cpus_b[@]}" | median)" \
    "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
}
