# Reads a ctest LastTest.log and prints, for each fuzz test, the inputs it ran and whether it
# crashed: "fuzz.base64  25592 executions  ok".
/^[0-9]+\/[0-9]+ Test: fuzz\./ { name = $3 }
/^stat::number_of_executed_units:/ && name != "" { runs[name] = $2 }
/^Test (Passed|Failed)/ && name != "" { result[name] = ($2 ~ /^Passed/) ? "ok" : "FAILED"; order[++n] = name; name = "" }
END {
  for (i = 1; i <= n; ++i) {
    t = order[i]
    printf "%-24s %10s executions  %s\n", t, (t in runs) ? runs[t] : "?", result[t]
  }
}
