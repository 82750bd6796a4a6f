# SPDX-License-Identifier: MIT
# topsubject in awk, a peer for the benchmarks: counts the first field of every record.
{
  for (f = 1; f <= NF; f++) {
    if (k < 5) { header[k++] = $f + 0; continue }
    if ((k++ - 5) % 4 == 0) count[$f + 0]++
  }
}
END {
  best = 0
  for (i = 1; i < header[1]; i++) if (count[i] + 0 > count[best] + 0) best = i
  printf "%d", best + 1
}
