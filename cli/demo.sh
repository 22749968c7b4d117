#!/usr/bin/env bash
# The demo: a fresh sample database, the library loaded as the desktop
# application loads it, what it offers, the sample month generated,
# declared to the simulated tax authority and accepted by its feedback,
# then shown and printed.
set -euo pipefail
build="$1"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
# Everything of the demo in its folder: database, work files, media, log.
export TAXDECL_HOME="$demo"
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

# The simulated tax authority on an ephemeral loopback port, stopped when
# the demo ends.
authd="$build/bin/taxauthd"
"$authd" --listen 127.0.0.1:0 --store "$demo/authority" --port-file "$demo/authority.port" >"$demo/authority.log" 2>&1 &
authd_pid=$!
trap 'kill "$authd_pid" 2>/dev/null || true; wait "$authd_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$demo/authority.port" ] && break
  sleep 0.05
done
port="$(cat "$demo/authority.port")"
echo
echo "== taxauthd listening on 127.0.0.1:$port"
"$taxdecl" config set authority.url "http://127.0.0.1:$port"
echo
echo "== taxdecl declare --month $month"
"$taxdecl" declare --month "$month"
echo
echo "== taxdecl records --month $month"
"$taxdecl" records --month "$month"
echo
echo "== what the authority stored"
find "$demo/authority" -type f | sed "s|$demo/||" | sort
verdict="$(find "$demo/authority" -name verdict.json | head -n 1)"
[ -n "$verdict" ] && cat "$verdict" && echo
echo
echo "== taxdecl feedback --month $month"
"$taxdecl" feedback --month "$month"
echo
echo "== taxdecl records --month $month"
"$taxdecl" records --month "$month"
echo
echo "== taxdecl show --month $month"
"$taxdecl" show --month "$month"
echo
echo "== taxdecl print --month $month (a page to read and print)"
"$taxdecl" print --month "$month"
echo
echo "== where the files are (taxdecl info)"
"$taxdecl" info
echo "authority's store: $demo/authority (its log: $demo/authority.log)"
