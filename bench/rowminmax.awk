# SPDX-License-Identifier: MIT
# rowminmax in awk, a peer for the benchmarks: the same values in the same order, whatever the
# line structure.
BEGIN { min = 51; max = -51; rows = 0 }
{
  for (f = 1; f <= NF; f++) {
    x = $f + 0
    if (read == 0) { n = x; read = 1; continue }
    if (read == 1) { m = x; read = 2; continue }
    if (x > max) max = x
    if (x < min) min = x
    if (++j == m) {
      print min " " max
      low[rows] = min; high[rows] = max; rows++
      j = 0; min = 51; max = -51
    }
  }
}
END {
  if (m <= 0) for (i = 0; i < n; i++) { print "51 -51"; low[i] = 51; high[i] = -51 }
  for (i = 0; i < n; i++) {
    for (j = 0; j < m; j++) printf "%d ", (j == 0 ? low[i] : j == 1 ? high[i] : 0)
    print ""
  }
  printf "1"
}
