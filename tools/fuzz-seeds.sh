#!/usr/bin/env bash
# Fills the fuzz targets' seed folders from a normal build's data and from the sources:
# tools/fuzz-seeds.sh BUILD FUZZBUILD OUT (e.g. build build-fuzz fuzz).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
fuzzBuild=$2
out=$3
mkdir -p "$out"/{pack,strings,tree,texture,world,anim,coll,script,source}
cp "$build/Data/Engine.pak" "$out/pack/"
cp "$build/DataStage/Engine/Kz/engine.str" "$out/strings/"
# Files of the same name in different folders each keep their own copy.
copy() { find "$1" -name "$2" -size "$3" -exec sh -c 'cp "$1" "$2/$(echo "$1" | tr / _)"' _ {} "$4" \; ; }
copy "$build/DataStage" '*.wld' -1024k "$out/world"
copy "$build/DataStage" '*.mdl' -256k "$out/world"
copy "$build/DataStage" '*.anm' -1024k "$out/anim"
copy "$build/Data" '*.col' -4096k "$out/coll"
# Small trees of their own: the built ones are large for a fuzzer.
python3 - "$out/coll" <<'PYTHON'
import struct, sys
def tree(vertices, triangles):
	data = b"KCOL" + struct.pack("<III", 1, len(vertices), len(triangles))
	data += b"".join(struct.pack("<fff", *v) for v in vertices) + b"".join(struct.pack("<III", *t) for t in triangles)
	return data + b"".join(struct.pack("<I", a) for a in range(len(triangles)))
open(sys.argv[1] + "/quad", "wb").write(tree([(-10, -10, 0), (10, -10, 0), (10, 10, 0), (-10, 10, 0)], [(0, 1, 2), (0, 2, 3)]))
PYTHON
KZ_FUZZ_SEEDS="$out/script" "$fuzzBuild/bin/ScriptFuzz"

# A source seed is the reader's number as its first byte, then the text.
n=0
for kind in world:0 model:0 texture:1 sound:2 font:3 glyphs:4 anim:5; do
	while IFS= read -r -d '' file; do
		{ printf "\\$(printf %03o "${kind#*:}")"; cat "$file"; } > "$out/source/${kind%:*}-$n"
		n=$((n + 1))
	done < <(find "$root/Data-source" "$root/tests" -name "*.${kind%:*}" -size -64k -print0)
done
