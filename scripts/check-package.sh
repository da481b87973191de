#!/usr/bin/env bash
# Checks the Debian package in ./build: it holds the programs, the desktop entry, the icon and the
# ticket templates, and no test or benchmark. As root, on a machine where the package is not installed,
# it also installs the package, makes a program folder with the installed program and removes the
# package again.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
debs=(build/weight_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "check-package: no package in build/ (scripts/package.sh makes it)" >&2; exit 1; }
deb=${debs[-1]}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
fail=0
for path in ./usr/bin/weight ./usr/bin/weight-restore ./usr/bin/indicator-sim ./usr/bin/weight-indicator \
    ./usr/share/applications/weight.desktop ./usr/share/icons/hicolor/256x256/apps/weight.png \
    ./usr/share/weight/磅单/H标准磅单.fr3 ./usr/share/weight/打铃音/1.wav ./usr/share/weight/zdy.xls; do
  grep -qxF "$path" <<<"$contents" || { echo "check-package: $path missing" >&2; fail=1; }
done
if grep -E '/(tst_|bench_)' <<<"$contents"; then
  echo "check-package: tests or benchmarks in the package" >&2
  fail=1
fi
[ "$fail" -eq 0 ] || exit 1
echo "$deb: $(grep -c '' <<<"$contents") entries, $(grep -c '\.fr3$' <<<"$contents") templates"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

if [ "$(id -u)" -ne 0 ] || dpkg-query -W -f='${Status}' weight 2>/dev/null | grep -q "install ok installed"; then
  echo "check-package: not installing it (not root, or weight is already installed here)"
  exit 0
fi
folder=$(mktemp -d)
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y weight >/dev/null; rm -rf "$folder"' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./$deb" >/dev/null
QT_QPA_PLATFORM=offscreen /usr/bin/weight --init "$folder/site"
for file in Pcomm.dll Para.wdv Option.ini Restore/Restore 磅单/H标准磅单.fr3; do
  [ -f "$folder/site/$file" ] || { echo "check-package: the installed weight --init made no $file" >&2; exit 1; }
done
echo "check-package: installed, made a program folder, removing"
