#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need. Idempotent: packages that are
# already installed are skipped, and apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libboost1.81-all-dev libssl-dev libsodium-dev libtbb-dev libhowardhinnant-date-dev
  libfmt-dev nlohmann-json3-dev robin-map-dev libxxhash-dev liblz4-dev librocksdb-dev
  libzstd-dev zlib1g-dev libbz2-dev libsnappy-dev libgflags-dev libstreamvbyte-dev
  libgtest-dev libgmock-dev libbenchmark-dev mold
  locales-all clang libclang-rt-14-dev clang-format
  # tolvask's tests make their certificate authority and server certificates at test time.
  openssl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "installing: ${missing[*]}"
# sudo resets the environment, so the front end is set on the far side of it.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
