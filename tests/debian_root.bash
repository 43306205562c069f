# A Debian root for the tests that run a compositor of a given Debian
# release (sourced). debian_root DIR SUITE PACKAGE... makes DIR with
# debootstrap (variant minbase) from the machine's own Debian mirror and
# installs the packages in it without their recommendations, or reuses DIR
# when an earlier run made it with the same suite and packages less than a
# week ago (so that a root of unstable follows it). It makes the root
# under a lock beside DIR, and then holds that lock shared until the test
# ends, so that no other test makes the root anew while one runs in it
# (the lock's descriptor lasts through exec). On failure it sets
# root_failure to one line that says why and returns 1, and the test skips
# with that line.

# shellcheck disable=SC2034 # root_failure is the caller's
# The mirror the machine's apt uses (its first Debian address), so that the
# root comes from where the machine's packages come from.
debian_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*debian\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [[ $uri ]] || uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*debian\)[[:space:]].*/\2/p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)
  echo "${uri:-http://deb.debian.org/debian}"
}

debian_root() {
  local dir=$1 suite=$2
  shift 2
  local want="$suite $*" log=$dir.log mirror
  ((EUID == 0)) || { root_failure="not run as root (debootstrap and chroot need it)"; return 1; }
  command -v debootstrap >/dev/null || { root_failure="debootstrap is not installed (Debian package debootstrap)"; return 1; }
  mkdir -p "$(dirname "$dir")"
  exec {lock}>"$dir.lock"
  # Making a root takes about half a minute; a test that waits longer than
  # 10 minutes gives up.
  flock -x -w 600 "$lock" || { root_failure="another test held $dir.lock for 10 minutes"; return 1; }
  if [[ $(cat "$dir/.kbrotate-root" 2>/dev/null) != "$want" || -n $(find "$dir/.kbrotate-root" -mtime +6) ]]; then
    rm -rf "$dir"
    mirror=$(debian_mirror)
    if ! debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$log" 2>&1; then
      root_failure="cannot make a Debian $suite root from $mirror with debootstrap: $(grep -m 1 '^E:' "$log" || tail -n 1 "$log")"
      return 1
    fi
    # The mirror's Release file may be past its Valid-Until date when the
    # machine's clock runs ahead of it; the packages are still the ones it
    # signed.
    if ! chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      sh -c 'apt-get -o Acquire::Check-Valid-Until=false update -qq &&
        apt-get -o Acquire::Check-Valid-Until=false install -y -qq --no-install-recommends "$@"' sh "$@" >>"$log" 2>&1; then
      root_failure="cannot install $* in the Debian $suite root $dir: $(grep -m 1 '^E:' "$log" || tail -n 1 "$log")"
      return 1
    fi
    echo "$want" >"$dir/.kbrotate-root"
  fi
  flock -s "$lock"
}

# The version of PACKAGE installed in ROOT.
root_package_version() { chroot "$1" dpkg-query -W -f='${Version}' "$2"; }
