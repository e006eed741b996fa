#!/usr/bin/env bash
# The house's figures, measured the same way each time:
#   lines per folder of src/ (.cpp and .h),
#   the globals outside the screen and the shell (extern mutable globals,
#     file-scope g_ variables, mutable function-local statics),
#   the longest functions (universal-ctags' start and end lines),
#   the headers each layer exports (from a configured build tree).
# Usage: scripts/house-figures.sh [BUILD]   (BUILD defaults to build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== lines per folder"
find src -name '*.cpp' -o -name '*.h' | while read -r f; do
  printf '%s %s\n' "$(dirname "$f")" "$(wc -l < "$f")"
done | awk '{n[$1]+=$2; t+=$2} END {for (d in n) printf "%7d  %s\n", n[d], d; printf "%7d  total\n", t}' | sort -k2

# The folders below the screen: everything but the screen, the shell and
# the program's entry.
below=$(find src -mindepth 1 -type d | grep -Ev '^src/(screen|shell)$' | sort)

echo "== extern mutable globals (below the screen and shell; one per name)"
for d in $below; do
  grep -HnE '^\s*extern\s' "$d"/*.h 2>/dev/null | sed 's://.*$::' |
    grep -vE 'extern\s+(const|constexpr)\b|extern\s+"C"' |
    grep -vE 'extern\s+[^;(]*[A-Za-z0-9_]\s*\([^*]' || true
done | awk '{n = gsub(/extern /, "&"); for (i = 0; i < n; i++) print}' > "$tmp/ext"
for d in $below; do
  grep -HnE '^\s*extern\s' "$d"/*.h 2>/dev/null | sed 's://.*$::' |
    grep -vE 'extern\s+(const|constexpr)\b|extern\s+"C"' |
    grep -vE 'extern\s+[^;(]*[A-Za-z0-9_]\s*\([^*]' || true
done | sed 's/^/  /'
echo "  count: $(wc -l < "$tmp/ext")"

echo "== file-scope g_ variables (below the screen and shell)"
for d in $below; do
  grep -HnE '^(static\s+|thread_local\s+)*[A-Za-z_][A-Za-z0-9_:<>, *&]*\s+\*?g_[A-Za-z0-9_]+\s*(\[|=|;|\{)' "$d"/*.cpp 2>/dev/null |
    grep -vE '^\S+:\s*(static\s+)?(const|constexpr)\b' || true
done | tee "$tmp/g" | sed 's/^/  /'
echo "  count: $(wc -l < "$tmp/g")"

echo "== mutable function-local statics (below the screen and shell)"
for d in $below; do
  grep -HnE '^\s+static\s' "$d"/*.cpp 2>/dev/null |
    grep -vE 'static\s+(const|constexpr|inline|void|bool|int|std::string|[A-Za-z_:<>]+\s+[A-Za-z_]+\s*\()\b.*\)\s*(const)?\s*(\{|;)?\s*$' |
    grep -vE 'static\s+(const|constexpr)\b|static_assert|static_cast' || true
done | tee "$tmp/s" | sed 's/^/  /'
echo "  count: $(wc -l < "$tmp/s")"

echo "== longest functions (lines, from the opening line to the closing brace)"
ctags --fields=+ne --kinds-c++=f -o - -R src 2>/dev/null |
  awk -F'\t' '{
    line=""; end=""; scope="";
    for (i = 4; i <= NF; i++) {
      if ($i ~ /^line:/) line = substr($i, 6);
      else if ($i ~ /^end:/) end = substr($i, 5);
      else if ($i ~ /^(class|struct|namespace):/) { scope = $i; sub(/^[a-z]+:/, "", scope); gsub(/__anon[0-9a-f]+/, "", scope); gsub(/::+/, "::", scope); sub(/::$/, "", scope); sub(/^ks::/, "", scope) }
    }
    if (line != "" && end != "") printf "%5d  %s%s  %s\n", end - line + 1, (scope != "" ? scope "::" : ""), $1, $2
  }' | sort -rn | head -25 || true
echo "  functions over 60 lines: $(ctags --fields=+ne --kinds-c++=f -o - -R src 2>/dev/null |
  awk -F'\t' '{l="";e=""; for(i=4;i<=NF;i++){if($i~/^line:/)l=substr($i,6); else if($i~/^end:/)e=substr($i,5)} if(l!=""&&e!=""&&e-l+1>60)n++} END{print n+0}')"

echo "== exported headers per layer"
if [ -d "$build/include" ]; then
  for root in "$build"/include/*/; do
    key=$(basename "$root")
    n=$(find "$root" \( -type l -o -type f \) -name '*.h' | wc -l)
    printf '%4d  %s:' "$n" "$key"
    find "$root" \( -type l -o -type f \) -name '*.h' -printf ' %f' | tr ' ' '\n' | sort | tr '\n' ' '
    echo
  done
else
  echo "  (no configured build tree at $build)"
fi
