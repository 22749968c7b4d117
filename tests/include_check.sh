#!/usr/bin/env bash
# The library and the host meet only in the contract headers: host/, cli/ and
# authority/ (and the checker, check/) may include nothing else of the
# library's folders, the library includes nothing from host/, and the checker
# nothing from the host, the command or the authority.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"
lib='frame|config|generation|reportfile|declare|amend|manager|annual'
contract='frame/(f_[A-Za-z0-9]+Intf|f_Interface|f_Types|f_Clock|f_Text|f_HostEntry|f_SettingKeys)\.h'
bad=0
while IFS= read -r line; do
    inc="$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"${line#*:*:}")"
    if ! grep -Eq "^(${contract})$" <<<"$inc"; then
        echo "not a contract header: $line"
        bad=1
    fi
done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"(${lib})/" host cli authority check --include='*.cpp' --include='*.h' || true)
while IFS= read -r line; do
    echo "the library includes the host: $line"
    bad=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(host|cli|authority|check)/' frame config generation reportfile declare manager annual \
    --include='*.cpp' --include='*.h' 2>/dev/null || true)
while IFS= read -r line; do
    echo "the checker includes the host, the command or the authority: $line"
    bad=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"(host|cli|authority)/' check \
    --include='*.cpp' --include='*.h' 2>/dev/null || true)
# Every include names its file from the repository root.
while IFS= read -r line; do
    inc="$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"${line#*:*:}")"
    if [ ! -f "$inc" ]; then
        echo "include not rooted at the repository: $line"
        bad=1
    fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' frame config generation reportfile declare manager annual host cli authority check \
    --include='*.cpp' --include='*.h' 2>/dev/null || true)
exit $bad
