#!/usr/bin/env bash
# A vendor named beyond ASCII ("Grüße Phone" by "Müller GmbH", code page
# 1252) that claims two link types (tel, callto): the package builds,
# installs into a folder of that name, Default apps, Apps & features, the
# version resource of its tamblo.exe and the ProgID's Application key carry
# the names, only the two link types are
# claimed, a link reaches the vendor's phone, the registration mode run from
# the installed folder speaks of the vendor's product and its two link
# types, and removal leaves nothing.   Usage: brand.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
# Wine's reg prints text in the OEM code page (437) when it writes to a pipe;
# it reads its arguments as UTF-8.
oem() { iconv -f cp437 -t utf-8; }
value() { reg_value "$1" "$2" | oem; }
opens_tamblo() { local s; for s in "$@"; do reg_value "HKCR\\$s\\shell\\open\\command" '' | grep -q 'tamblo.exe" "%1"$' || return 1; done; }
product="Grüße Phone" maker="Müller GmbH" progid=GrePhone.tamblo.url

scene_begin brand
folder="$USER_PROGRAMS/$product"
expect_msi 0 install /i "$(pkg vendor-brand.msi)"
check "in its own folder" test -f "$folder/tamblo.exe" -a -f "$folder/Pellim.exe"
# resource_text <program> <name>: a string of its version resource.
resource_text() {
    python3 -c 'import sys
d = open(sys.argv[1], "rb").read()
i = d.find((sys.argv[2] + "\0").encode("utf-16le"))
i += len(sys.argv[2]) * 2 + 2
i += (4 - i % 4) % 4
print(d[i:d.find(b"\0\0", i) + 1].decode("utf-16le") if i > 0 else "")' "$1" "$2"
}
check "its tamblo.exe's version resource names the vendor" test "$(resource_text "$folder/tamblo.exe" CompanyName)" = "$maker"
check "and the product" test "$(resource_text "$folder/tamblo.exe" ProductName)" = "$product"
check "Default apps shows its name" test "$(value "HKCU\\Software\\$maker\\$product\\Capabilities" ApplicationName)" = "$product"
check "RegisteredApplications names its key" grep -qxF "    $product    REG_SZ    Software\\$maker\\$product\\Capabilities" \
    <<<"$(wine reg query 'HKCU\Software\RegisteredApplications' </dev/null 2>/dev/null | tr -d '\r' | oem)"
check "the ProgID's Application key names the vendor" test "$(value "HKCR\\$progid\\Application" ApplicationCompany)" = "$maker"
check "and the product" test "$(value "HKCR\\$progid\\Application" ApplicationName)" = "$product"
check "Apps & features lists it" grep -qxF "$product" <<<"$(uninstall_entries | oem)"
check "only callto and tel among its URLAssociations" test "$(wine reg query "HKCU\\Software\\$maker\\$product\\Capabilities\\URLAssociations" \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^    \([a-z0-9]*\) .*/\1/p' | sort | xargs)" = "callto tel"
check "the two link types open its tamblo.exe" opens_tamblo callto tel
for s in callto2 sip sip2 phone kalvo virid; do check "$s is not claimed" not reg_key_exists "HKCR\\$s"; done
click "tel:+4770?PHONEID=1210"
check "a link reaches its phone" wait_for_line "$folder/sample-phone.log" "phone 1210: call +4770"
(cd "$folder" && wine Pellim.exe /PHONEID=1210 /close </dev/null >/dev/null 2>&1)
rm -f "$folder/sample-phone.log"
# (its lines, written to a pipe, are in the ANSI code page, 1252 here)
said=$( (cd "$folder" && wine tamblo.exe /register </dev/null 2>&1) | tr -d '\r' | iconv -f cp1252 -t utf-8)
check "the registration mode speaks of the vendor's product and its two link types" \
    grep -qF "open $product now: callto tel" <<<"$said"
check "and its Default apps entry" grep -qF "Default apps > $product" <<<"$said"
(cd "$folder" && wine tamblo.exe /unregister </dev/null >/dev/null 2>&1)
expect_msi 0 removal /x "$(pkg vendor-brand.msi)"
check "nothing left" test ! -e "$folder" -a -z "$(uninstall_entries)"
check "no key of the vendor" not reg_key_exists "HKCU\\Software\\$maker"
scene_end
