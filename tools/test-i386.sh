#!/usr/bin/env bash
# Builds and tests the project as 32-bit x86 Linux: creates a Debian i386 chroot of the host's
# release from the host's own package sources, copies the project in and runs `make` there
# (default target: test) under `setarch i686`. The chroot installs its own packages with
# tools/ensure-deps.sh, as a fresh machine would. Needs root (mmdebstrap, mounts, chroot).
# Usage: tools/test-i386.sh [make-target ...]
#   JOBS=N           parallel build jobs inside the chroot (default: nproc)
#   I386_ROOT=DIR    keep the chroot in DIR and reuse it on later runs (local iteration only;
#                    by default every run starts from a new chroot and deletes it at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
if [ "$(id -u)" -ne 0 ]; then exec sudo --preserve-env=JOBS,I386_ROOT,CI "$0" "$@"; fi
[ $# -gt 0 ] || set -- test
jobs=${JOBS:-$(nproc)}

if [ -n "${I386_ROOT:-}" ]; then
  mkdir -p "$I386_ROOT"
  root=$(cd "$I386_ROOT" && pwd)/root
  keep=1
else
  work=$(mktemp -d /var/tmp/tessark-i386.XXXXXX)
  root=$work/root
  keep=0
fi

mounted=()
cleanup() {
  local status=$? ok=1 i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || ok=0
  done
  # Never delete while anything is still mounted inside; --one-file-system guards the rest.
  if [ "$keep" -eq 0 ] && [ "$ok" -eq 1 ]; then rm -rf --one-file-system "$work"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -x "$root/usr/bin/apt-get" ]; then
  tools/ensure-deps.sh mmdebstrap arch-test
  release=$(. /etc/os-release && echo "$VERSION_CODENAME")
  # The chroot uses the same archive as the host: its package source files, passed as mirrors.
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && grep -qs '^[^#]' "$f" && sources+=("$f")
  done
  rm -rf --one-file-system "$root"
  echo "test-i386: creating a $release i386 chroot in $root" >&2
  mmdebstrap --arch=i386 --variant=apt "$release" "$root" "${sources[@]}" </dev/null
fi

for fs in proc sys dev; do
  mkdir -p "$root/$fs"
  case $fs in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sysfs "$root/sys" ;;
    dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
  esac
  mounted+=("$root/$fs")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# A fresh copy of the project; build directories in a kept chroot stay for incremental builds.
mkdir -p "$root/src"
find "$root/src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
tar -C "$project" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/src" -xf -

setarch i686 chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 CI="${CI:-}" JOBS="$jobs" \
  bash -c 'set -e; cd /src; echo "test-i386: $(uname -m), $(getconf LONG_BIT)-bit userland" >&2
           tools/ensure-deps.sh make; make JOBS="$JOBS" "$@"' test-i386 "$@"
