#!/usr/bin/env bash
# Tests Ovalis on the other supported Debian release from this one: on
# Debian 12 in a Debian 13 (trixie) tree, on Debian 13 in a Debian 12
# (bookworm) tree. The tree is made once with mmdebstrap from the mirror
# this machine's apt uses, with scripts/install-deps.sh test inside, and is
# reused by later runs while that script is unchanged.
#
#   other-release.sh tree    make the tree, or check the one there is current
#   other-release.sh run     in the tree, on a copy of this clone: the plain
#                            build, every suite and the package check
#   other-release.sh exec CMD...   CMD in the tree, in a fresh copy of this
#                            clone (for trying one suite there)
#   other-release.sh         tree and run (default)
#
# OVALIS_TREES (default /var/cache/ovalis) holds the trees, outside the
# clone so that a second clone or CI run finds them again. Needs root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trees="${OVALIS_TREES:-/var/cache/ovalis}"
jobs=$(nproc)

. /etc/os-release
case "${VERSION_ID:-}" in
12) other=13 suite=trixie ;;
13) other=12 suite=bookworm ;;
*)
    echo "other-release.sh runs on Debian 12 or 13, not ${PRETTY_NAME:-this system}" >&2
    exit 2
    ;;
esac
tree="$trees/debian-$other"
if [ "$(id -u)" -ne 0 ]; then
    echo "other-release.sh needs root (mounts and chroot)" >&2
    exit 2
fi

# The Debian archive this machine's apt reads (deb822 sources first, then
# one-line sources), never the security archive.
mirror() {
    local uri
    uri=$(sed -n 's/^URIs:\s*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        tr ' ' '\n' | grep -v -- '-security' | grep '/debian/\?$' | head -n 1 || true)
    [ -n "$uri" ] || uri=$(sed -n 's/^deb\s\+\(\[[^]]*\]\s\+\)\?\(\S\+\).*/\2/p' \
        /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' | head -n 1 || true)
    if [ -z "$uri" ]; then
        echo "no Debian mirror found in this machine's apt sources" >&2
        return 1
    fi
    echo "${uri%/}"
}

# The tree is current when its install-deps.sh is this clone's.
stamp="$tree/.ovalis-deps"
current() {
    [ -f "$stamp" ] && cmp -s "$stamp" "$root/scripts/install-deps.sh"
}

# Runs "$@" inside the tree, in a mount namespace of its own: the system
# folders bound in vanish with the namespace, and the trap unmounts them
# when the command ends in any way.
in_tree() {
    unshare --mount --propagation private -- bash -euo pipefail -c '
        tree="$1"
        shift
        mounted=()
        cleanup() {
            local i
            for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
                umount -l "${mounted[$i]}" 2>/dev/null || true
            done
        }
        trap cleanup EXIT
        for dir in proc sys dev dev/pts dev/shm; do
            mkdir -p "$tree/$dir"
            case "$dir" in
            proc) mount -t proc proc "$tree/proc" ;;
            dev/pts) mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$tree/dev/pts"
                mount --bind "$tree/dev/pts/ptmx" "$tree/dev/ptmx"
                mounted+=("$tree/dev/ptmx") ;;
            dev/shm) mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm" ;;
            *) mount --rbind "/$dir" "$tree/$dir"
                mount --make-rslave "$tree/$dir" ;;
            esac
            mounted+=("$tree/$dir")
        done
        cp /etc/resolv.conf "$tree/etc/resolv.conf" 2>/dev/null || true
        chroot "$tree" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 TERM=dumb OVALIS_REQUIRE_ALL="${OVALIS_REQUIRE_ALL:-}" CI="${CI:-}" "$@"
    ' in-tree "$tree" "$@"
}

make_tree() {
    if current; then
        echo "Debian $other tree in $tree is current"
        return 0
    fi
    local uri
    uri=$(mirror)
    if [ ! -x "$tree/usr/bin/apt-get" ]; then
        command -v mmdebstrap >/dev/null ||
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
        echo "Making a Debian $other ($suite) tree in $tree from $uri"
        rm -rf "$tree.new"
        mkdir -p "$trees"
        mmdebstrap --variant=apt --components=main --include=ca-certificates \
            "$suite" "$tree.new" \
            "deb $uri $suite main" "deb $uri $suite-updates main"
        rm -rf "$tree"
        mv "$tree.new" "$tree"
    fi
    mkdir -p "$tree/opt/ovalis-deps"
    cp "$root/scripts/install-deps.sh" "$tree/opt/ovalis-deps/install-deps.sh"
    in_tree /opt/ovalis-deps/install-deps.sh test
    cp "$root/scripts/install-deps.sh" "$stamp"
    echo "Debian $other tree in $tree is ready"
}

# A copy of the clone as it is, changes not yet committed included, at
# /opt/ovalis in the tree; its builds keep their folder between runs. The
# copied files take the time of the copy: a file older than an object of an
# earlier run (a branch merged since) must still be compiled again.
copy_clone() {
    if ! current; then
        echo "the Debian $other tree in $tree is missing or stale: run other-release.sh tree" >&2
        exit 1
    fi
    local copy="$tree/opt/ovalis"
    mkdir -p "$copy"
    find "$copy" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        (cd "$root" && tar --null -T - -cf -) | tar -xmf - -C "$copy"
}

run_in_tree() {
    copy_clone
    in_tree bash -euo pipefail -c '
        cd /opt/ovalis
        start=$SECONDS
        cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=mold >build-configure.log ||
            { cat build-configure.log; exit 1; }
        cmake --build build/test -j"$1"
        echo "OTHER-STAGE plain build $((SECONDS - start))"
        start=$SECONDS
        ctest --test-dir build/test --output-on-failure -j"$1"
        echo "OTHER-STAGE plain tests $((SECONDS - start))"
        start=$SECONDS
        scripts/package-check.sh build/test
        echo "OTHER-STAGE Debian package and checks $((SECONDS - start))"
    ' in-tree "$jobs"
}

case "${1:-all}" in
tree) make_tree ;;
run) run_in_tree ;;
exec)
    shift
    copy_clone
    in_tree bash -c 'cd /opt/ovalis && exec "$@"' in-tree "$@"
    ;;
all) make_tree && run_in_tree ;;
*)
    echo "usage: $0 [tree|run|exec CMD...]" >&2
    exit 2
    ;;
esac
