#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need, when any is missing.
# Usage: tools/ensure-deps.sh [extra-package ...]
set -euo pipefail
# The Python tests also use mypy (stubs), cloudpickle and Dask's distributed scheduler with
# pandas (scale-out), and pre-commit with git (the hook run on a sample repository); those
# tests skip when a package is absent.
packages=(meson ninja-build g++ pkg-config python3 python3-dev libgtest-dev libbenchmark-dev
          python3-pytest python3-hypothesis python3-mesonpy python3-pip
          python3-mypy python3-cloudpickle python3-dask python3-distributed python3-pandas
          pre-commit git "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
