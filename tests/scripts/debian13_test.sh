#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/debian13 as CI and developers use it: the command's exit status and working folder
# inside, Debian 13 there, and for SIGINT, SIGTERM and SIGHUP to the script: the exit status,
# no process of the command left, no mount left under the root; --remove refusing a root with
# something mounted under it or a run using it.
#   debian13_test.sh SOURCE_DIR
set -euo pipefail
source=$1
script=$source/scripts/debian13
root=${TERVANE_DEBIAN13_ROOT:-/var/tmp/tervane-debian13}
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || skip "scripts/debian13 needs root"
[ -e "$root/.tervane-debian13-ready" ] ||
  skip "no Debian 13 chroot at $root (made by the first 'scripts/debian13 COMMAND'; CI makes it before this test)"

work=$(mktemp -d /tmp/tervane-debian13-test-XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT

# Mounts at or under the root, as the machine's own mount namespace sees them.
mounts_under_root() { findmnt -rn -o TARGET | awk -v d="$root" '$0 == d || index($0, d "/") == 1'; }
[ -z "$(mounts_under_root)" ] || fail "mounts under $root before the test: $(mounts_under_root | tr '\n' ' ')"

# Exit status and folder.
status=0
(cd "$source/tests" && "$script" sh -c 'pwd >"$0"; echo "$TERVANE_BUILD_DIR" >>"$0"; exit 7' "$work/where") || status=$?
[ "$status" -eq 7 ] || fail "a command that exits 7 made the script exit $status"
[ "$(sed -n 1p "$work/where")" = "$source/tests" ] || fail "inside, the command ran in $(sed -n 1p "$work/where"), not $source/tests"
[ "$(sed -n 2p "$work/where")" = "$source/build-debian13" ] ||
  fail "TERVANE_BUILD_DIR inside was '$(sed -n 2p "$work/where")', not $source/build-debian13"
version=$("$script" cat /etc/debian_version)
[[ $version == 13* ]] || fail "/etc/debian_version inside says $version"
echo "exit status 7 passed on; ran in $source/tests; Debian $version"

# Each signal to the script alone, mid-run: the command and what it started in the background end,
# and no mount is left.
for signal in INT TERM HUP; do
  rm -f "$work/pids"
  # The script is started as a terminal would start it: SIGINT not ignored, as it is in bash's
  # background jobs.
  env --default-signal=INT "$script" sh -c 'sleep 300 & echo $! >"$0.tmp"; echo $$ >>"$0.tmp"; mv "$0.tmp" "$0"; wait' "$work/pids" &
  runner=$!
  for _ in $(seq 300); do
    [ -s "$work/pids" ] && break
    sleep 0.1
  done
  [ -s "$work/pids" ] || fail "SIG$signal: the command never started"
  inside=$(awk -v d="$root" '$5 == d || index($5, d "/") == 1' "/proc/$runner/mountinfo" | wc -l)
  [ "$inside" -ge 7 ] || fail "SIG$signal: the run's namespace has $inside mounts under $root, not the 7 or more it makes"
  [ -z "$(mounts_under_root)" ] || fail "SIG$signal: the run's mounts are seen outside its namespace"
  kill -s "$signal" "$runner"
  status=0
  wait "$runner" || status=$?
  number=$(kill -l "$signal")
  [ "$status" -eq $((128 + number)) ] || fail "SIG$signal: the script exited $status, not $((128 + number))"
  for pid in $(cat "$work/pids"); do
    # A zombie is dead, waiting only for whoever adopted it to reap it.
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] || fail "SIG$signal: process $pid of the command outlived the script"
  done
  [ -z "$(mounts_under_root)" ] || fail "SIG$signal: mounts left under $root: $(mounts_under_root | tr '\n' ' ')"
  echo "SIG$signal: exit $status, $inside mounts while running, no process and no mount left ($SECONDS s into the test)"
done

# --remove on a root of its own: refused while something is mounted under it (in a private
# mount namespace, so that nothing of this test outlives it) or a run holds its lock.
fake=$work/fake-root
mkdir -p "$fake/var/lib/dpkg" "$fake/mnt"
said=$(unshare --mount --propagation private bash -c 'mount -t tmpfs none "$1/mnt" && "$2" --root "$1" --remove 2>&1' \
  remove "$fake" "$script") && fail "--remove deleted a root with a mount under it: $said"
[[ $said == *"refusing to remove $fake: mounted under it: $fake/mnt"* ]] || fail "--remove with a mount under the root said: $said"
[ -d "$fake/var/lib/dpkg" ] || fail "--remove refused, yet the root is gone"
# The sleep itself holds the lock, so that killing it frees the lock.
(
  exec 9>"$fake.lock"
  flock -s 9
  exec sleep 30
) &
holder=$!
sleep 0.5
said=$("$script" --root "$fake" --remove 2>&1) && fail "--remove deleted a root a run was using: $said"
[[ $said == *"another run is using $fake"* ]] || fail "--remove while a run used the root said: $said"
kill "$holder"
wait "$holder" 2>/dev/null || true
"$script" --root "$fake" --remove >/dev/null || fail "--remove refused a root nothing used"
[ ! -e "$fake" ] || fail "--remove left $fake"
rm -f "$fake.lock"
echo "--remove: refused with a mount under the root and while a run held it; removed it after"
