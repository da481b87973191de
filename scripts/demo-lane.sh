#!/usr/bin/env bash
# The unattended lane of scripts/demo.sh --unattended (built already): the demo folder FOLDER (made once),
# lane-sim on the ten-truck scenario, the folder's lane devices and indicator pointed at it, the trucks'
# vehicles registered, and the program with 无人值守监控 open.
set -euo pipefail
cd "$(dirname "$0")/.."
demo="$1"
scenario="${LANE_SCENARIO:-tools/lane-sim/scenarios/demo.txt}"

[ -f "$demo/Pcomm.dll" ] || ./build/weight --init "$demo"
log="$demo/lane-sim.log"
./build/lane-sim "$scenario" --configure "$demo" >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q '^indicator' "$log" && break
    kill -0 "$sim" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
done
device=$(sed -n 's/^indicator\t//p' "$log")
echo "lane-sim: indicator on $device, events in $log"

sqlite3 "$demo/Para.wdv" "UPDATE Com_parameter SET Commname = '$device' WHERE 是否选择"
# The scenario's vehicles, but for 鲁X99999, which the lane is to refuse.
sqlite3 "$demo/Pcomm.dll" <<'SQL'
CREATE TEMP TABLE demo(车号, 卡号, 品名, 发货方, 收货方, 固定皮重);
INSERT INTO demo VALUES
    ('鲁A12345', NULL, '煤炭', '兖矿集团', '华能电厂', NULL),
    ('鲁A23456', NULL, '煤炭', '兖矿集团', '华能电厂', NULL),
    ('鲁B34567', NULL, '石灰石', '青州石料厂', '山水水泥', NULL),
    ('鲁C45678', NULL, '水泥', '山水水泥', '城建三公司', NULL),
    ('鲁D56789', '3344556677', '钢材', '日照钢铁', '中建八局', NULL),
    ('鲁E55555', NULL, '砂石', '沂河砂场', '城建三公司', 12360),
    ('鲁E66666', NULL, '砂石', '沂河砂场', '城建三公司', 11840),
    ('鲁F77777', NULL, '化肥', '鲁西化工', '农资公司', NULL),
    ('鲁G88888', NULL, '玉米', '农资公司', '鲁西化工', NULL);
INSERT INTO 车辆登记 (车号, 卡号, 品名, 发货方, 收货方, 固定皮重, 禁止通行)
    SELECT 车号, 卡号, 品名, 发货方, 收货方, 固定皮重, 0 FROM demo
    WHERE NOT EXISTS (SELECT 1 FROM 车辆登记 r WHERE r.车号 = demo.车号);
SQL
./build/weight --folder "$demo" --open 无人值守监控
