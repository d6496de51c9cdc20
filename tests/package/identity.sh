#!/usr/bin/env bash
# The identity of a package (package/identity.py, as scripts/package runs
# it): tamblo's own keeps the UpgradeCode and component GUIDs of 1.0.0; a
# vendor's derives its own from its names, the same for every build; two
# vendors share no GUID; names that would break a path, a key or a
# formatted value are refused with a message, as is a vendor's package that
# claims tamblo's own names.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
id() { python3 "$root/package/identity.py" "$@" 2>&1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
own=$(id "" "" "" "" "" "")
grep -qx 'UpgradeCode=7F51A5CB-E106-4D6D-9F42-E7AD5BA3AC89' <<<"$own" || fail "tamblo's own UpgradeCode changed"
grep -qx 'Guid_Program=19E05097-CB56-4CCD-9121-90DB56723258' <<<"$own" || fail "tamblo's own Program GUID changed"
grep -qx 'Guid_ProgId=8C8887D7-AEB0-4C1B-AF0C-5668C54B5D44' <<<"$own" || fail "tamblo's own ProgId GUID changed"
grep -qx 'ProgId=tamblo.url' <<<"$own" && grep -qxF 'AppKey=tamblo\tamblo' <<<"$own" || fail "tamblo's own names changed"
a=$(id "Pellim Link" "Pellim AB" "" "" "" "")
[ "$a" = "$(id "Pellim Link" "Pellim AB" "" "" "" "")" ] || fail "a vendor's identity differs between two builds"
b=$(id "Vostrel Connect" "Vostrel Ltd" "" "" "" "")
# One manufacturer with two products: two identities, sharing nothing.
a2=$(id "Pellim Office" "Pellim AB" "" "" "" "")
shared=$(cat <(grep '^Guid_' <<<"$own" | cut -d= -f2) <(grep '^Guid_' <<<"$a" | cut -d= -f2) \
             <(grep '^Guid_' <<<"$b" | cut -d= -f2) <(grep '^Guid_' <<<"$a2" | cut -d= -f2) | sort | uniq -d)
[ -z "$shared" ] || fail "GUIDs shared between identities: $shared"
codes=$(grep -h '^UpgradeCode=' <<<"$own"$'\n'"$a"$'\n'"$b"$'\n'"$a2" | sort | uniq -d)
[ -z "$codes" ] || fail "an UpgradeCode shared between identities: $codes"
grep -qx 'ProgId=PellimLink.tamblo.url' <<<"$a" || fail "vendor A's ProgID: $(grep ProgId <<<"$a")"
# argument sets | what the refusal names
while IFS='|' read -r args why; do
    eval "set -- $args"
    out=$(id "$@") && fail "accepted: $args" || grep -qF -- "$why" <<<"$out" || fail "refused without \"$why\": $args: $out"
done <<'CASES'
"Pellim Link" "" "" "" "" ""|needs --manufacturer
"" "Pellim AB" "" "" "" ""|need --product-name
"tamblo" "Pellim AB" "" "" "" ""|tamblo's own package
"Pellim [Link]" "Pellim AB" "" "" "" ""|the product name
"50% Link" "Pellim AB" "" "" "" ""|the product name
"Pellim Link" "Pellim\\AB" "" "" "" ""|the manufacturer
"Pellim Link" "Pellim AB" "no-guid" "" "" ""|is no GUID
"Pellim Link" "Pellim AB" "7F51A5CB-E106-4D6D-9F42-E7AD5BA3AC89" "" "" ""|tamblo's own package
"Pellim Link" "Pellim AB" "" "tamblo.url" "" ""|--progid
"Pellim Link" "Pellim AB" "" "1bad" "" ""|--progid
"Pellim Link" "Pellim AB" "" "" "OneName" ""|--app-key
"Pellim Link" "Pellim AB" "" "" "tamblo\\tamblo" ""|tamblo's own package
CASES
[ $failures = 0 ] && echo "the identities derive as they should and the bad ones are refused"
[ $failures = 0 ]
