#!/usr/bin/env bash
# outputs.sh <mzsf-report> <mdbquery> <examples folder>
# Every output of mzsf-report against the failures a disk has: full before the first write,
# full in the middle, a read-only folder, a target that is a folder, /dev/full. Each case:
# exit 4, the line naming the file and the reason, nothing left behind, an existing target
# unchanged. Then standard output (to a file, a full device, a closed pipe), and a run
# stopped by --timeout, SIGTERM and SIGINT.
#
# The disks are small tmpfs mounts (as root); where mounting is not allowed, a file-size
# limit (ulimit -f) stands for the full disk and the read-only folder is left out, said so.
set -uo pipefail
exe=$(realpath "$1")
mdbquery=$(realpath "$2")
examples=$3
work=$(mktemp -d)
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

unset DISPLAY WAYLAND_DISPLAY
export LC_ALL=C.UTF-8
s=$work/sample
mkdir -p "$s"
cp "$examples/mzsf.mdb" "$examples/123.fr3" "$s/"

# run ARGS...: in $s, with $limit (ulimit -f) when set; stdout to $work/out, stderr to $work/err.
limit=
# Standard error goes through a pipe, which the limit does not reach.
run() {
    { (cd "$s" && { [ -z "$limit" ] || ulimit -f "$limit"; } && exec "$exe" --quiet "$@") 2>&1 >"$work/out" |
        cat >"$work/err"; } 
    return "${PIPESTATUS[0]}"
}
listing() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

can_mount=no
if [ -z "${MZSF_TEST_NO_MOUNT:-}" ] && [ "$(id -u)" = 0 ]; then
    probe=$work/probe
    mkdir -p "$probe"
    if mount -t tmpfs -o size=64k tmpfs "$probe" 2>/dev/null; then
        umount "$probe"
        can_mount=yes
    fi
fi
# disk NAME FREE: a tmpfs at $work/NAME holding an old target, with FREE pages left (-1: ro).
disk() {
    local d=$work/$1 free=$2
    mkdir -p "$d"
    mount -t tmpfs -o size=1m tmpfs "$d" || return 1
    mounts+=("$d")
    echo old >"$d/$target"
    if [ "$free" -ge 0 ]; then
        for i in $(seq "$free"); do head -c 4096 /dev/zero >"$d/spare$i"; done
        dd if=/dev/zero of="$d/fill" bs=4k 2>/dev/null
        for i in $(seq "$free"); do rm -f "$d/spare$i"; done
    else
        mount -o remount,ro "$d" || return 1
    fi
}

# The outputs: option, target name, the name the line gives (a page file for --png), and
# whether a single-file stream (/dev/full) applies.
outputs=("pdf out.pdf out.pdf yes" "csv out.csv out.csv yes" "xlsx out.xlsx out.xlsx yes"
         "fp3 out.fp3 out.fp3 yes" "png p.png p-1.png no")
full_line="磁盘空间不足"
[ "$can_mount" = yes ] || full_line="文件超出了允许的大小"
[ "$can_mount" = yes ] || echo "cannot mount a tmpfs here: full disks are file-size limits, no read-only folder"

for o in "${outputs[@]}"; do
    read -r opt name shown stream <<<"$o"
    target=$shown
    # case | folder | what the line says
    cases=("before the first write|full0|无法写入文件 \"%s\": $full_line"
           "a target that is a folder|dir|无法创建文件 \"%s\": 这是一个文件夹")
    # The CSV of the sample is smaller than one page of the disk: it cannot fail half-way.
    [ "$opt" = csv ] || cases+=("in the middle|full1|无法写入文件 \"%s\": $full_line")
    [ "$can_mount" = yes ] && cases+=("a read-only folder|ro|无法创建文件 \"%s\": 只读的文件系统")
    [ "$stream" = yes ] && cases+=("/dev/full|devfull|无法写入文件 \"/dev/full\": 磁盘空间不足")
    for c in "${cases[@]}"; do
        IFS='|' read -r what kind line <<<"$c"
        d=$work/$opt-$kind
        limit=
        case $kind in
        full0 | full1)
            free=${kind#full}
            if [ "$can_mount" = yes ]; then
                disk "$opt-$kind" "$free" || { fail "$opt $what: cannot set up the disk"; continue; }
            else
                mkdir -p "$d" && echo old >"$d/$target"
                limit=$((free * 4))
            fi ;;
        ro) disk "$opt-$kind" -1 || { fail "$opt $what: cannot set up the disk"; continue; } ;;
        dir) mkdir -p "$d/$target" ;;
        devfull) mkdir -p "$d" && echo old >"$d/$target" ;;
        esac
        before=$(listing "$d")
        out=$d/$name
        [ "$kind" = devfull ] && out=/dev/full
        run "--$opt" "$out"
        code=$?
        limit=
        # shellcheck disable=SC2059
        want=$(printf "$line" "$d/$shown")
        [ "$code" = 4 ] || fail "--$opt $what: exit $code, not 4"
        said=$(cat "$work/err")
        # Under a file-size limit the Excel writer's own scratch files fail too, and it says so
        # on standard error itself before the line.
        [ "$can_mount" = yes ] || [ "$opt" != xlsx ] || said=$(tail -1 "$work/err")
        [ "$said" = "$want" ] || fail "--$opt $what: the line is '$(head -3 "$work/err")', not '$want'"
        [ "$(listing "$d")" = "$before" ] || fail "--$opt $what: left behind: $(listing "$d") (before: $before)"
        if [ "$kind" = dir ]; then
            [ -d "$d/$target" ] && [ -z "$(ls -A "$d/$target")" ] || fail "--$opt $what: the folder changed"
        else
            [ "$(cat "$d/$target")" = old ] || fail "--$opt $what: the existing target changed"
        fi
        if [ "$kind" = devfull ]; then
            ls -A /dev | grep -q '^\.full' && fail "--$opt $what: a temporary in /dev"
        fi
    done
done

# --- single-file outputs to standard output ------------------------------------------------------
for opt in pdf csv; do
    run "--$opt" -
    [ $? = 0 ] || fail "--$opt - failed: $(head -3 "$work/err")"
    cp "$work/out" "$work/stdout.$opt"
    run "--$opt" "file.$opt"
done
pdftotext "$work/stdout.pdf" - | grep -q '门诊收费项目类型统计表' || fail "--pdf - wrote no readable PDF"
cmp -s "$work/stdout.csv" "$s/file.csv" || fail "--csv - differs from --csv file"
run --png -
[ $? = 2 ] || fail "--png - is not refused"
# A named pipe is written as it comes, never read back.
mkfifo "$work/fifo"
cat "$work/fifo" >"$work/fromfifo.pdf" &
reader=$!
run --pdf "$work/fifo"
code=$?
[ "$code" = 0 ] || { fail "--pdf to a named pipe exited $code: $(head -3 "$work/err")"; kill "$reader"; }
wait "$reader"
pdftotext "$work/fromfifo.pdf" - | grep -q '门诊收费项目类型统计表' || fail "the named pipe got no readable PDF"

# --- standard output is output too ----------------------------------------------------------------
run --statistics
[ $? = 0 ] && [ "$(head -1 "$work/out")" = "$(printf '项目类型\tExpr1001')" ] || fail "--statistics to a file"
(cd "$s" && "$exe" --statistics >/dev/full 2>"$work/err")
code=$?
[ "$code" = 4 ] || fail "--statistics >/dev/full exited $code, not 4"
[ "$(cat "$work/err")" = '无法写入文件 "标准输出": 磁盘空间不足' ] || fail "--statistics >/dev/full: $(cat "$work/err")"
"$mdbquery" "$s/mzsf.mdb" "select * from tb_sf" >/dev/full 2>"$work/err"
code=$?
[ "$code" = 1 ] || fail "mdbquery >/dev/full exited $code, not 1"
[ "$(cat "$work/err")" = 'mdbquery: 无法写入文件 "标准输出": 磁盘空间不足' ] || fail "mdbquery >/dev/full: $(cat "$work/err")"
# A reader that stops early: no line, no failure of the program's own.
(cd "$s" && "$exe" --pdf - 2>"$work/err" | true)
[ ! -s "$work/err" ] || fail "a closed pipe gave lines: $(head -3 "$work/err")"
"$mdbquery" "$s/mzsf.mdb" "select * from tb_sf" 2>"$work/err" | head -c 1 >/dev/null
[ ! -s "$work/err" ] || fail "mdbquery | head gave lines: $(head -3 "$work/err")"

# --- a report that never ends: --timeout, SIGTERM, SIGINT -------------------------------------------
sed 's/<TfrxReport /<TfrxReport ScriptText.Text="begin while true do ; end." /' "$s/123.fr3" >"$s/loop.fr3"
echo old >"$s/loop.pdf"
before=$(listing "$s")
run --report loop.fr3 --pdf loop.pdf --timeout 0.5
code=$?
[ "$code" = 4 ] || fail "--timeout exited $code, not 4"
[ "$(cat "$work/err")" = "mzsf-report: 超过了 --timeout 的 0.5 秒, 已停止, 没有写出文件" ] || fail "--timeout: $(cat "$work/err")"
# Signals: sent from Python, whose children start with SIGINT as it should be (a shell's
# background job starts with it ignored).
for sig in TERM INT; do
    python3 - "$exe" "$s" "$sig" >"$work/sig" 2>&1 <<'PY'
import signal, subprocess, sys, time
exe, folder, sig = sys.argv[1:]
p = subprocess.Popen([exe, "--quiet", "--report", "loop.fr3", "--pdf", "loop.pdf"], cwd=folder,
                     stderr=subprocess.PIPE)
signo = getattr(signal, "SIG" + sig)
# Sent once the program has taken the signal over, which a slow start (a sanitizer build)
# may delay; then it is running the endless script.
for _ in range(600):
    with open("/proc/%d/status" % p.pid) as f:
        caught = int(next(l for l in f if l.startswith("SigCgt:")).split()[1], 16)
    if caught & (1 << (signo - 1)):
        break
    time.sleep(0.05)
time.sleep(0.3)
p.send_signal(signo)
_, err = p.communicate(timeout=30)
print(p.returncode)
print(err.decode().strip())
PY
    want_code=$([ "$sig" = TERM ] && echo 143 || echo 130)
    [ "$(sed -n 1p "$work/sig")" = "$want_code" ] || fail "SIG$sig: exit $(sed -n 1p "$work/sig"), not $want_code"
    [ "$(sed -n 2p "$work/sig")" = "mzsf-report: 收到 SIG$sig, 已停止, 没有写出文件" ] || fail "SIG$sig: $(cat "$work/sig")"
done
[ "$(listing "$s")" = "$before" ] || fail "a stopped run left: $(listing "$s") (before: $before)"
[ "$(cat "$s/loop.pdf")" = old ] || fail "a stopped run changed the existing target"

if [ "$failures" -gt 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo ok
