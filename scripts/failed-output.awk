# Reads a ctest LastTest.log and prints the end of each failed test's output, so that a long
# run's last lines say why it failed (ctest prints a failure's output where it happens, pages
# earlier). With -v names_only=1 it prints only the failed tests' names.
BEGIN { if (keep == 0) keep = 60 }
/^[0-9]+\/[0-9]+ Test: / { name = $3; lines = 0; capturing = 0; next }
/^Output:$/ { capturing = 1; next }
/^<end of output>$/ { capturing = 0; next }
capturing && !/^-+$/ { kept[lines++ % keep] = $0 }
/^Test / && !/^Test time/ && name != "" {
  # "Test Pass Reason:" is a pass by a required or skip expression.
  if ($0 !~ /^Test Pass/ && names_only) {
    printf "  %s (%s)\n", name, FILENAME
  } else if ($0 !~ /^Test Pass/) {
    printf "== %s: %s; the last lines of its output:\n", name, $0
    first = lines > keep ? lines - keep : 0
    for (i = first; i < lines; ++i) print "  " kept[i % keep]
  }
  name = ""
}
