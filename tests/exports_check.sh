#!/usr/bin/env bash
# The service library exports its five entry points as C symbols and
# nothing else.
set -euo pipefail
lib="$1"
expected="GetServiceClass_50F165E61988
ServicesFinal_50F165E61988
ServicesInit_50F165E61988
SetAppHandle_50F165E61988
SetServiceFactory_50F165E61988"
actual="$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)"
if [ "$actual" != "$expected" ]; then
  echo "unexpected dynamic symbols in $lib:"
  echo "$actual"
  exit 1
fi
echo "exports: 1 passed, 0 failed"
