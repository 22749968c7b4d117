#!/usr/bin/env bash
# The demo: a fresh sample database, the library loaded as the desktop
# application loads it, and what it offers.
set -euo pipefail
build="$1"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
export TAXDECL_DB="$demo/taxdecl.db"
taxdecl="$build/bin/taxdecl"

echo "== taxdecl init --sample"
"$taxdecl" init --sample
echo
echo "== taxdecl agent"
"$taxdecl" agent
echo
echo "== taxdecl services"
"$taxdecl" services
