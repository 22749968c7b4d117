#!/usr/bin/env bash
# The installation as another build uses it: cmake --install into a fresh
# prefix, the example host configured with find_package(taxdecl), built and
# run; the installed command finds the installed library; pkg-config works.
set -euo pipefail
build="$1"
example="$2"
compiler="${3:-c++}"
flags="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir="$(find "$prefix" -name 'libtaxdecl.so.0' -printf '%h\n' | head -1)"
[ -n "$libdir" ] || { echo "libtaxdecl.so.0 not installed"; exit 1; }
for f in "$libdir/libtaxhost.so.0" "$prefix/bin/taxdecl" "$prefix/bin/taxauthd" \
         "$prefix/include/taxdecl/frame/f_LibraryIntf.h" "$prefix/include/taxdecl/host/core/f_Host.h" \
         "$prefix/share/taxdecl/config/GenReportDataConfig.xml" "$libdir/cmake/taxdecl/taxdeclConfig.cmake" \
         "$libdir/pkgconfig/taxdecl.pc" "$libdir/pkgconfig/taxdecl-host.pc" \
         "$prefix/share/man/man1/taxdecl.1" "$prefix/share/bash-completion/completions/taxdecl"; do
    [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
# Only the contract of the library's own headers.
contract='/f_([A-Za-z0-9]+Intf|Interface|Types|Clock|Text|HostEntry|SettingKeys|ErrorCode)\.h$'
if find "$prefix/include/taxdecl/frame" -name '*.h' | grep -Ev "$contract"; then
    echo "non-contract headers installed"; exit 1
fi
soname="$(readelf -d "$libdir/libtaxdecl.so.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = "libtaxdecl.so.0" ] || { echo "SONAME: '$soname'"; exit 1; }
grep -q '^\.SS "taxdecl config set KEY VALUE"' "$prefix/share/man/man1/taxdecl.1"
grep -q '<GenReportDatas>' "$prefix/share/taxdecl/config/GenReportDataConfig.xml"

cmake -S "$example" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/example" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
out="$(env -u TAXDECL_HOME HOME="$work" XDG_STATE_HOME= LD_LIBRARY_PATH="$libdir" \
    "$work/example/minimal-host" "$work/data/taxdecl.db")"
[ -f "$work/.local/state/taxdecl/taxdecl.log" ] || { echo "no log in the state folder"; exit 1; }
echo "$out"
grep -q "libtaxdecl.so.0" <<<"$out"
grep -q "{99F0D130-E561-4C1E-914F-3E796CAB6E79}  TDeclareManager" <<<"$out"
grep -q "T12WDeclareFeedMgr" <<<"$out"

# The installed command loads the installed library without being told where it is.
env -u TAXDECL_LIBRARY HOME="$work" XDG_DATA_HOME="$work/xdg" TAXDECL_HOME="$work/home" \
    "$prefix/bin/taxdecl" init --sample 1 >/dev/null
services="$(env -u TAXDECL_LIBRARY HOME="$work" XDG_DATA_HOME="$work/xdg" TAXDECL_HOME="$work/home" \
    "$prefix/bin/taxdecl" --json services)"
grep -q "\"library\": \"$prefix/bin/../" <<<"$services" || { echo "$services"; exit 1; }
grep -q "TDeclareManager" <<<"$services"
"$prefix/bin/taxdecl" --version | grep -q '^taxdecl '
# The installed print templates are found: a generated month prints.
printing=(env -u TAXDECL_LIBRARY HOME="$work" TAXDECL_HOME="$work/print-home" TAXDECL_FIXED_CLOCK="2026-11-15 10:00:00.000")
"${printing[@]}" "$prefix/bin/taxdecl" init --sample 3 --month 202610 >/dev/null
"${printing[@]}" "$prefix/bin/taxdecl" generate --month 202610 >/dev/null
page="$("${printing[@]}" "$prefix/bin/taxdecl" print --month 202610)"
[ -s "$page" ] || { echo "no printed page: $page"; exit 1; }
[ -f "$prefix/share/taxdecl/TaxDeclareReport.rav" ]

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ -f "$(pkg-config --variable=includedir taxdecl)/frame/f_LibraryIntf.h" ]
pkg-config --cflags taxdecl | grep -q -- "-I.*/include/taxdecl"
[ -f "$(pkg-config --variable=servicelibrary taxdecl)" ]
pkg-config --libs taxdecl-host | grep -q -- "-ltaxhost"
echo "installation checked"
