#!/usr/bin/env bash
# The demo: a fresh sample database, the library loaded as the desktop
# application loads it, what it offers, and the sample month generated.
set -euo pipefail
build="$1"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
export TAXDECL_DB="$demo/taxdecl.db"
taxdecl="$build/bin/taxdecl"

# The sample month: the month before today's (the latest one that may be generated).
month="$(date -d "$(date +%Y-%m-01) -1 month" +%Y%m)"

echo "== taxdecl init --sample 20 --month $month"
"$taxdecl" init --sample 20 --month "$month"
echo
echo "== taxdecl agent"
"$taxdecl" agent
echo
echo "== taxdecl services"
"$taxdecl" services
echo
echo "== taxdecl generate --month $month"
"$taxdecl" generate --month "$month"
echo
echo "== taxdecl records --month $month"
"$taxdecl" records --month "$month"
