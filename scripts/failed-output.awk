# Reads a ctest LastTest.log and prints the end of each failed test's output, so that a long
# run's last lines say why it failed (ctest prints a failure's output where it happens, pages
# earlier). A test that failed and then passed when ctest tried it again (--repeat) is named
# as such, with the failed try's output: a flaky test stays visible. With -v names_only=1 it
# prints only the names.
BEGIN { if (keep == 0) keep = 60 }
/^[0-9]+\/[0-9]+ Test: / { name = $3; lines = 0; capturing = 0; next }
/^Output:$/ { capturing = 1; next }
/^<end of output>$/ { capturing = 0; next }
capturing && !/^-+$/ { kept[lines++ % keep] = $0 }
/^Test / && !/^Test time/ && name != "" {
  # "Test Pass Reason:" is a pass by a required or skip expression.
  if ($0 ~ /^Test Pass/) {
    passed[name] = 1
  } else {
    if (!(name in verdict)) order[count++] = name
    verdict[name] = $0
    tail[name] = ""
    first = lines > keep ? lines - keep : 0
    for (i = first; i < lines; ++i) tail[name] = tail[name] "  " kept[i % keep] "\n"
  }
  name = ""
}
END {
  for (n = 0; n < count; ++n) {
    test = order[n]
    how = (test in passed) ? "failed, then passed when tried again" : verdict[test]
    if (names_only) {
      printf "  %s: %s (%s)\n", test, how, FILENAME
    } else {
      printf "== %s: %s; the last lines of its failed output:\n%s", test, how, tail[test]
    }
  }
}
