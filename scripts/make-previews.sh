#!/usr/bin/env bash
# The preview pictures in dist/preview/: each gauge on its own and all eight on
# one panel, in a typical take-off state (engines near the N1 reference,
# flaps 10, gear down, fuel in every tank), and the take-off scenario as an
# animation, drawn by dist/bin/gaugehost from the modules in dist/native/.
# DIST names another dist directory.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${DIST:-dist}
host=$dist/bin/gaugehost
out=$dist/preview
mkdir -p "$out"

take_off=(
  --set 341=15                  # total air temperature 15: N1 reference 107
  --set 136=17039 --set 171=17000 --set 206=17060 --set 241=17020   # N1 about 104 %
  --set 135=16300 --set 170=16250 --set 205=16320 --set 240=16280   # N2 about 99 %
  --set 144=16000 --set 179=16192 --set 214=15900 --set 249=16100   # EGT (engine 2: 849 on the dial)
  --set 138=11800 --set 173=11750 --set 208=11820 --set 243=11790   # fuel flow
  --set 148=9830 --set 183=9800 --set 218=9850 --set 253=9820       # oil pressure
  --set 147=995 --set 182=990 --set 217=1000 --set 252=985          # oil temperature
  --set 149=2950 --set 184=2900 --set 219=2980 --set 254=2930       # oil quantity
  --set 128=15565               # thrust levers near full forward
  --set 329=8190                # flaps 10
  --set 333=1                   # gear down
  --set 289=6800000 --set 291=4080000 --set 293=2720000 --set 297=4080000 --set 299=2720000  # tanks
  --set 290=1 --set 292=1 --set 294=1 --set 298=1 --set 300=1       # each tank's companion: in use
  --set 307=1                   # tank selector ALL
  --set 124=1                   # go-around lamp lit
  --set 64=30720                # the single readout: 1.50
  --update 3 --settle
)

source scripts/deliverables.sh
for deliverable in "${deliverables[@]}"; do
  "$host" render "$deliverable" "${take_off[@]}" -o "$out/$deliverable.png"
done
"$host" panel "${take_off[@]}" -o "$out/panel.png"
# The take-off, played on the full panel at 18 frames per second.
"$host" animate --scenario scenarios/take-off.scenario -o "$out/take-off.webp"
echo "previews: $(ls "$out" | tr '\n' ' ')"
