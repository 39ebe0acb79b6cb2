#!/usr/bin/env bash
# check-install.sh BUILD_DIR SCRATCH_DIR
# Installs BUILD_DIR with prefix /usr into SCRATCH_DIR, as a package build does, and checks the
# tree: only the programs and their files, a menu entry that validates and starts an installed
# program with an installed icon, icons of the size their folder names, a manual page for each
# program, the sample files, and an installed tool that runs.
set -euo pipefail
build=$1
root=$2
src=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1 || { cat "$root.log" >&2; exit 1; }
usr=$root/usr

# Nothing but the programs, the menu entry, the icons, the manual pages and the documentation:
# no libraries, headers or test programs.
while IFS= read -r f; do
    case ${f#"$usr"/} in
        bin/*|share/applications/mzsf.desktop|share/icons/hicolor/*/apps/mzsf.*|share/man/man1/*.1|share/doc/mzsf/*) ;;
        *) fail "unexpected file installed: ${f#"$root"}" ;;
    esac
done < <(find "$root" -type f -o -type l)

# Each program has its manual page, each manual page its program, and every page renders
# without a warning.
for p in "$usr"/bin/*; do
    [ -x "$p" ] || fail "${p#"$root"} is not executable"
    [ -f "$usr/share/man/man1/$(basename "$p").1" ] || fail "no manual page for $(basename "$p")"
done
for m in "$usr"/share/man/man1/*.1; do
    [ -x "$usr/bin/$(basename "$m" .1)" ] || fail "manual page $(basename "$m") names no installed program"
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$m" 2>&1 >/dev/null) ||
            fail "man cannot render $(basename "$m")"
        [ -z "$warnings" ] || fail "$(basename "$m"): $warnings"
    fi
done
[ -x "$usr/bin/mzsf" ] || fail "mzsf is not installed"
[ -x "$usr/bin/mdbquery" ] || fail "mdbquery is not installed"

# The menu entry: the Chinese name with an English one, the installed program, the installed
# icon, and an empty Path that a site's copy fills in; such a copy validates without a word.
desktop=$usr/share/applications/mzsf.desktop
if [ -f "$desktop" ]; then
    key() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(key Name)" = "门诊收费分类统计" ] || fail "Name is '$(key Name)'"
    [ -n "$(key 'Name\[en\]')" ] || fail "no English Name"
    [ -x "$usr/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not an installed program"
    [ "$(grep -c '^Path=$' "$desktop")" = 1 ] || fail "the entry does not leave Path= empty for the site"
    icon=$(key Icon)
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
    if command -v desktop-file-validate >/dev/null; then
        site=$root.site.desktop
        sed 's|^Path=$|Path=/srv/clinic|' "$desktop" >"$site"
        out=$(desktop-file-validate "$site" 2>&1) || fail "desktop-file-validate: $out"
        [ -z "$out" ] || fail "desktop-file-validate: $out"
    else
        echo "desktop-file-validate not installed: the entry is not validated"
    fi
else
    fail "no menu entry"
fi

# Icons: a PNG of each size in its own folder, and the scalable one.
for dir in "$usr"/share/icons/hicolor/*x*/apps; do
    size=$(basename "$(dirname "$dir")")
    png=$dir/mzsf.png
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
    w=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
    h=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
    [ "${w}x${h}" = "$size" ] || fail "${png#"$root"} is ${w}x${h}"
done
for size in 16x16 32x32 48x48 256x256; do
    [ -f "$usr/share/icons/hicolor/$size/apps/mzsf.png" ] || fail "no $size icon"
done
grep -q '<svg' "$usr/share/icons/hicolor/scalable/apps/mzsf.svg" 2>/dev/null || fail "no scalable icon"

# The sample files, unchanged, and the installed tool reading them.
for f in mzsf.mdb 123.fr3; do
    cmp -s "$src/examples/$f" "$usr/share/doc/mzsf/examples/$f" || fail "examples/$f is not installed as it is"
done
if [ -x "$usr/bin/mdbquery" ]; then
    out=$("$usr/bin/mdbquery" "$usr/share/doc/mzsf/examples/mzsf.mdb" \
          "select 项目类型,sum(单项累计) from tb_sf group by 项目类型" 2>&1) || fail "installed mdbquery: $out"
    [ "$(head -1 <<<"$out")" = "$(printf '项目类型\tExpr1001')" ] || fail "installed mdbquery printed: $out"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures problem(s) in the installed tree $root" >&2
    exit 1
fi
echo "installed tree $root is complete"
