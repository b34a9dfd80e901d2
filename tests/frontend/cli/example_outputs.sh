#!/usr/bin/env bash
# The simulation is deterministic: every example script's trace, FIFO pairs,
# last screens and sound, and the built-in demo's sound and screens, are the
# same bytes on every build. A change to the machine that changes any of them
# changes what users get; if it is meant, the digests below change with it.
# Usage: tests/frontend/cli/example_outputs.sh PIXITONE EXAMPLES_FOLDER
set -euo pipefail
pixitone=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for script in demo drone-and-duty record-track-a scale; do
  "$pixitone" run "$examples/$script.script" --fifo "$scratch/$script.fifo" --trace "$scratch/$script.trace" \
    --png "$scratch/$script.png" --wav "$scratch/$script.wav"
done
"$pixitone" demo --wav "$scratch/builtin-demo.wav" --png "$scratch/builtin-demo.png" >/dev/null

cd "$scratch"
sha256sum --check --strict --quiet <<'DIGESTS'
51fb985630caec23be883ad5577507c305d8fefcaee8f22060e86fe3381f5715  demo.fifo
776427bcbe09f2d3be04735f22ef93dd22451e14ed41465bb16f239c49c00f3a  demo.trace
727ad0b7d794b7e9613e947346f2a65bdd25f5c5ef4d072197c69492bce1ce96  demo.png
c96f438fc736bb0e0cceadad6206a683ccdf6ca383aa1c6bdadfb4ab53d83de2  demo.wav
c51ffc36b22c19b873433a62ce4c6d59ef5da872db16bef08786e1f3a35102c2  drone-and-duty.fifo
38dd436bc7b4bf6e07d15ce99593f7723d701807d6e1c37f07af189d37f0e5f9  drone-and-duty.trace
c6a15a3a8c6d283460cc744f044ef11c1447caa79e5a2f98f62b407df66621fd  drone-and-duty.png
c59307e0f5cc0c118059ed2caefc31935d32a012bdbd095ea6eecec0c8a99d57  drone-and-duty.wav
db030f124df846a409af1d160c059db8dbb5b85b5879914778e1626787f8a698  record-track-a.fifo
a0f889a982b0106c1c61a1b67e7eb18d137308d922bd4398e92399ecab8b0a2b  record-track-a.trace
1c8718c3ec16f7fce09ace0e8e0662f46347751133b0a8f2244c803b8ca71d84  record-track-a.png
117417d5b59f88d338f90c1dedcec8de148fb4f2afddecad6761d5bd3f1efb33  record-track-a.wav
e8d567891c761f2569d9d5aadf459c8067c2140d38fdbdef7926ff61dd911f7b  scale.fifo
5342b819ec41ae0e40d7346d369099be96ec2369ccbdd89eb5af270bd42d777f  scale.trace
2ef010e94979264765a7f4cbba36e497ed807b15eb56c12d74718a98e4455e3f  scale.png
435d5f57d4358f5f19055b9240ddf581d70cd7e5cb68c0c2d98ae81094f6e43b  scale.wav
c96f438fc736bb0e0cceadad6206a683ccdf6ca383aa1c6bdadfb4ab53d83de2  builtin-demo.wav
570b39770946dc3a4645bb1f7d25de7324077a85675db2f16cc8bdf12b191cee  builtin-demo.png
DIGESTS
