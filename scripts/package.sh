#!/usr/bin/env bash
# Installs what is needed, builds, and makes the Debian package ./build/weight_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
(cd build && cpack -G DEB)
