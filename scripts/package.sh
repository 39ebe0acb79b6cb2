#!/usr/bin/env bash
# package.sh [--clean-install]
# Builds the Debian package from the committed tree with dpkg-buildpackage -us -uc, checks it
# with lintian (an error fails) and leaves the files in build/package/.
#
# --clean-install then installs the package with apt-get into a fresh Debian 12 system
# (debootstrap, in build/package/root) as a user would, starts the program there from a copy
# of the menu entry whose Path names a folder with the sample files, on a virtual display, and
# checks that its window comes up and that it runs in that folder. It needs the network to
# Debian's package archive, and a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build/package
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

need=(debhelper dpkg-dev lintian)
[ "${1:-}" = --clean-install ] && need+=(debootstrap xvfb xdotool)
missing=()
for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
./scripts/setup.sh program
if [ ${#missing[@]} -gt 0 ]; then
    echo "正在安装打包工具… (${missing[*]})"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

version=$(dpkg-parsechangelog -S Version)
# A run stopped half-way may have left the new system's /proc, /sys and /dev mounted.
for m in $(awk -v d="$out/" 'index($2, d) == 1 { print $2 }' /proc/mounts | sort -r); do umount "$m"; done
rm -rf --one-file-system "$out"
mkdir -p "$out/src"
# The committed tree only: a checkout's build folders and uncommitted changes stay out.
git archive --format=tar --prefix="mzsf-$version/" HEAD | tar -x -C "$out/src"
echo "正在打包 mzsf $version… (输出见 $out/build.log)"
if ! (cd "$out/src/mzsf-$version" && dpkg-buildpackage -us -uc) >"$out/build.log" 2>&1; then
    tail -n 30 "$out/build.log" >&2
    echo "打包失败; 完整输出见 $out/build.log" >&2
    exit 1
fi
mv "$out"/src/mzsf_* "$out"/src/mzsf-dbgsym_* "$out"/
rm -rf "$out/src"
changes=$(ls "$out"/mzsf_*.changes)
deb=$(ls "$out"/mzsf_*.deb)
echo "lintian:"
lintian --info --display-info "$changes" | tee "$out/lintian.log" || true
if grep -q '^E: ' "$out/lintian.log"; then
    echo "lintian 报告错误 (见 $out/lintian.log)" >&2
    exit 1
fi
echo "包: $deb"
[ "${1:-}" = --clean-install ] || exit 0

# A fresh Debian 12 with nothing but its essential packages and apt.
root=$out/root
echo "正在准备干净的 Debian 12 系统… (debootstrap, 输出见 $out/debootstrap.log)"
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1
mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null || true; done
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for m in proc sys dev; do mount --bind "/$m" "$root/$m"; mounted+=("$root/$m"); done
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; mounted+=("$root/tmp/.X11-unix")
cp "$deb" "$root/tmp/"
echo "正在安装 $(basename "$deb")… (apt-get install, 输出见 $out/install.log)"
chroot "$root" sh -c "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y /tmp/$(basename "$deb")" >"$out/install.log" 2>&1
# What a clinic's IT person does: the sample files in a folder of the clinic's, and a copy of
# the menu entry whose Path names it.
chroot "$root" sh -c 'mkdir -p /srv/clinic && cp /usr/share/doc/mzsf/examples/* /srv/clinic/ &&
    mkdir -p /usr/local/share/applications &&
    sed "s|^Path=\$|Path=/srv/clinic|" /usr/share/applications/mzsf.desktop >/usr/local/share/applications/mzsf.desktop'
chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libglib2.0-bin' >>"$out/install.log" 2>&1

n=93
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
# gio starts the entry as a desktop's menu does: in the folder of Path, with Exec.
chroot "$root" env DISPLAY="$display" HOME=/root gio launch /usr/local/share/applications/mzsf.desktop >"$out/run.log" 2>&1 &
if ! DISPLAY=$display timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' >/dev/null 2>&1; then
    cat "$out/run.log" >&2
    echo "包安装后, 程序的窗口没有出现" >&2
    exit 1
fi
# What the clerk sees there, for a person to look at: the fonts come from the package's
# dependencies alone.
command -v import >/dev/null && import -display "$display" -window root "$out/window.png" 2>/dev/null || true
# The program inside the new system, not one that runs on this machine itself.
pid=
for p in $(pgrep -x mzsf); do
    [ "$(readlink "/proc/$p/root")" = "$root" ] && pid=$p
done
[ -n "$pid" ] || { cat "$out/run.log" >&2 2>/dev/null; echo "没有找到新系统里的程序进程" >&2; exit 1; }
cwd=$(readlink "/proc/$pid/cwd")
kill "$pid"
if [ "$cwd" != "$root/srv/clinic" ]; then
    echo "程序运行在 $cwd, 不在菜单项的 Path (/srv/clinic)" >&2
    exit 1
fi
echo "干净系统上: apt-get install 成功; 菜单项在 /srv/clinic 中启动了程序, 窗口已出现 (截图: $out/window.png)"
