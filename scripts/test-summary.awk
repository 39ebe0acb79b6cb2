# Reads ctest's JUnit file and prints the failed tests, and the skipped ones with the reason
# each gave: the GoogleTest skip message, else the test's last line of output.
function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s)
    gsub(/&amp;/, "\\&", s)
    return s
}
/<testcase / {
    match($0, / name="[^"]*"/); name = unescape(substr($0, RSTART + 7, RLENGTH - 8))
    match($0, / status="[^"]*"/); status = substr($0, RSTART + 9, RLENGTH - 10)
    reason = ""; last = ""; grab = 0
    next
}
/<\/testcase>/ {
    if (status == "fail") failed[++nf] = name
    if (status == "notrun" || status == "disabled")
        skipped[++ns] = name ": " (reason != "" ? reason : (last != "" ? last : "(no reason given)"))
    status = ""
    next
}
status != "" {
    line = $0
    sub(/^[ \t]*<system-out>/, "", line); sub(/<\/system-out>.*/, "", line)
    line = unescape(line)
    if (grab && line ~ /^\[  SKIPPED \]/) grab = 0
    else if (grab && line != "") reason = reason (reason == "" ? "" : " ") line
    if (line ~ /: Skipped$/) grab = 1
    if (line ~ /[^ \t]/ && line !~ /^<skipped|^<failure|^\[  SKIPPED \]|^\[----|^\[====|^\[  PASSED|^ *[0-9]+ SKIPPED|^\[  FAILED/) last = line
}
END {
    for (i = 1; i <= nf; i++) print "  失败: " failed[i]
    for (i = 1; i <= ns; i++) print "  跳过: " skipped[i]
}
