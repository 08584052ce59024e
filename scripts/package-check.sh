#!/usr/bin/env bash
# Packs a configured and built build folder as a Debian package, validates
# its desktop entry, AppStream metadata and the package itself (lintian),
# then installs it on this machine, runs what it installed and removes it
# again, checking that nothing of it is left behind. Needs root (or sudo).
#
#   scripts/package-check.sh [BUILD_DIR]      (default build/package)
#
# Every tag that lintian still reports must be explained in
# docs/packaging.md, or this check fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/package}" && pwd)"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

cd "$build"
rm -f ovalis_*.deb
cpack -G DEB >cpack.log || { cat cpack.log; exit 1; }
deb=$(echo ovalis_*.deb)
echo "built $deb"

desktop-file-validate "$root/packaging/io.github.ovalis.Ovalis.desktop"
appstreamcli validate --no-net "$root/packaging/io.github.ovalis.Ovalis.metainfo.xml"

# Root is fine here: lintian only unpacks the package into a scratch folder.
lintian --pedantic --display-info --display-experimental "$deb" 2>/dev/null | tee lintian.log
unexplained=()
while read -r tag; do
    grep -q "\`$tag\`" "$root/docs/packaging.md" || unexplained+=("$tag")
done < <(sed -n 's/^[EWIPXO]: [^ ]*: \([^ ]*\).*/\1/p' lintian.log | sort -u)
if ((${#unexplained[@]})); then
    echo "lintian tags not explained in docs/packaging.md: ${unexplained[*]}" >&2
    exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "./$deb" >"$scratch/apt.log" ||
    { cat "$scratch/apt.log"; exit 1; }
dpkg-query -L ovalis | while read -r path; do [ -d "$path" ] || echo "$path"; done >"$scratch/files"
echo "installed $(wc -l <"$scratch/files") files"

/usr/bin/ovalis --version
/usr/bin/ovalis-sim --help >/dev/null
/usr/bin/ovalis-report --help >/dev/null
test -s /usr/share/man/man1/ovalis.1.gz && test -s /usr/share/man/man1/ovalis-sim.1.gz &&
    test -s /usr/share/man/man1/ovalis-report.1.gz

# The installed window, once, on the offscreen platform: it scans the ports,
# builds its window, and on SIGTERM closes and saves its session file. The
# signal goes only once the program has its handler for it (SigCgt bit 15),
# which a busy machine may take a minute to reach.
mkdir -m 700 "$scratch/run"
(cd "$scratch/run" && XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen \
    exec /usr/bin/ovalis) &
pid=$!
for _ in $(seq 600); do
    mask=$(sed -n 's/^SigCgt:\s*//p' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$mask" ] && (((0x$mask >> 14) & 1)) && break
    sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ] || ! head -n 1 "$scratch/run/ovalis.ini" | grep -q '^\[TApplication.Form1\]'; then
    echo "the installed ovalis did not close cleanly and save (exit $status)" >&2
    exit 1
fi
echo "installed ovalis started, closed on SIGTERM and saved ovalis.ini"

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -qq ovalis >"$scratch/apt.log" ||
    { cat "$scratch/apt.log"; exit 1; }
left=()
while read -r path; do
    [ -e "$path" ] && left+=("$path")
done <"$scratch/files"
[ -e /usr/share/doc/ovalis ] && left+=(/usr/share/doc/ovalis)
if dpkg-query -W -f='${Status}' ovalis 2>/dev/null | grep -q installed ||
    ((${#left[@]})); then
    echo "purge left ovalis behind: ${left[*]}" >&2
    exit 1
fi
echo "purged: nothing of ovalis is left"
