#!/usr/bin/env bash
# A vendor named beyond ASCII ("Grüße Phone" by "Müller Söhne GmbH", code
# page 1252) that claims two link types (tel, callto), with an icon of its own
# (brand.ico beside the packages): the package builds, installs into a
# folder of that name, Default apps, Apps & features, the version resource
# of its tamblo.exe, the ProgID's Application key and the summary
# information (its strings in the code page it declares) carry the names; its
# tamblo.exe carries its icon, which Apps & features shows (the Icon table)
# and the ProgID's DefaultIcon and ApplicationIcon name; only the two link
# types are claimed, a link reaches the vendor's phone, the registration
# mode run from the installed folder speaks of the vendor's product and its
# two link types, and removal leaves nothing. A file that is no icon is
# refused by scripts/package.   Usage: brand.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
# Wine's reg prints text in the OEM code page (437) when it writes to a pipe;
# it reads its arguments as UTF-8.
oem() { iconv -f cp437 -t utf-8; }
value() { reg_value "$1" "$2" | oem; }
# (in HKCU\Software\Classes, where Windows keeps this user's classes; under
# Wine HKEY_CLASSES_ROOT shows the machine's alone)
opens_tamblo() { local s; for s in "$@"; do reg_value "HKCU\\Software\\Classes\\$s\\shell\\open\\command" '' | grep -q 'tamblo.exe" "%1"$' || return 1; done; }
product="Grüße Phone" maker="Müller Söhne GmbH" progid=GrePhone.tamblo.url

# Refused before anything is built: a file that is not an icon, by its header.
# header bytes (printf) | what it is
notes=$(mktemp -d)
while IFS='|' read -r bytes what; do
    printf "$bytes" >"$notes/bad.ico"
    said=$("$root/scripts/package" --product-name "$product" --manufacturer "$maker" --icon "$notes/bad.ico" 2>&1)
    rc=$?
    check "$what is refused (2) with a message" test "$rc" = 2 -a -n "$(grep -F 'not an icon file' <<<"$said")"
done <<'CASES'
hello, world|a text file
\x00\x00\x02\x00\x01\x00|a cursor (type 2)
\x00\x00\x01\x00\x00\x00|an icon of no image
\x42\x4d\x01\x00\x01\x00|a bitmap (reserved not 0)
\x00\x00\x01\x00\x01\x00|a header without its image's entry
|an empty file
CASES
rm -rf "$notes"

# The summary information (File Properties, and what Windows Installer
# shows) holds its strings in the code page it declares: 1252, one byte for
# each of these letters, as wixl does not write them.
summary=$(python3 "$root/package/summary.py" --show "$packages/vendor-brand.msi")
check "the summary information declares code page 1252" grep -qx '1 2 1252' <<<"$summary"
check "its Author is Müller Söhne GmbH in code page 1252" grep -qx '4 30 4dfc6c6c65722053f6686e6520476d6248' <<<"$summary"
check "its Subject begins with Grüße Phone in code page 1252" grep -q '^3 30 4772fcdf652050686f6e6520' <<<"$summary"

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
icons=$LOGS/icons
mkdir -p "$icons"
check "its tamblo.exe carries the vendor's icon" \
    eval 'python3 "$root/tests/package/exe_icon.py" "$folder/tamblo.exe" "$icons/exe.ico" && cmp -s "$icons/exe.ico" "$packages/brand.ico"'
arp_icon=$(msiinfo export "$packages/vendor-brand.msi" Property | tr -d '\r' | sed -n 's/^ARPPRODUCTICON\t//p')
check "Apps & features shows the vendor's icon (the Icon table)" \
    eval 'msiinfo extract "$packages/vendor-brand.msi" "Icon.$arp_icon" >"$icons/arp.ico" && cmp -s "$icons/arp.ico" "$packages/brand.ico"'
# A vendor's package without --icon, built after this one from the same build folder, has tamblo's.
check "a vendor's package without an icon of its own shows tamblo's" \
    eval 'msiinfo extract "$packages/busy-phone.msi" "Icon.$arp_icon" | cmp -s - "$root/driver/tamblo.ico"'
ends_in_exe() { case $1 in *"\\$product\\tamblo.exe,0") return 0 ;; esac; return 1; }
check "the ProgID's DefaultIcon names its tamblo.exe" ends_in_exe "$(value "HKCR\\$progid\\DefaultIcon" '')"
check "and so does its ApplicationIcon" ends_in_exe "$(value "HKCR\\$progid\\Application" ApplicationIcon)"
check "Default apps shows its name" test "$(value "HKCU\\Software\\$maker\\$product\\Capabilities" ApplicationName)" = "$product"
check "RegisteredApplications names its key" grep -qxF "    $product    REG_SZ    Software\\$maker\\$product\\Capabilities" \
    <<<"$(wine reg query 'HKCU\Software\RegisteredApplications' </dev/null 2>/dev/null | tr -d '\r' | oem)"
check "the ProgID's Application key names the vendor" test "$(value "HKCR\\$progid\\Application" ApplicationCompany)" = "$maker"
check "and the product" test "$(value "HKCR\\$progid\\Application" ApplicationName)" = "$product"
check "Apps & features lists it" grep -qxF "$product" <<<"$(uninstall_entries | oem)"
check "only callto and tel among its URLAssociations" test "$(wine reg query "HKCU\\Software\\$maker\\$product\\Capabilities\\URLAssociations" \
    </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^    \([a-z0-9]*\) .*/\1/p' | sort | xargs)" = "callto tel"
check "the two link types open its tamblo.exe" opens_tamblo callto tel
for s in callto2 sip sip2 phone kalvo virid; do
    check "$s is not claimed" not reg_key_exists "HKCR\\$s"
    check "nor in HKCU\\Software\\Classes" not reg_key_exists "HKCU\\Software\\Classes\\$s"
done
click "tel:+4770?PHONEID=1210"
check "a link reaches its phone" wait_for_line "$(sample_phone_log "$folder")" "phone 1210: call +4770"
(cd "$folder" && wine Pellim.exe /PHONEID=1210 /close </dev/null >/dev/null 2>&1)
rm -f "$(sample_phone_log "$folder")"
# (its lines, written to a pipe, are in the ANSI code page, 1252 here)
said=$( (cd "$folder" && wine tamblo.exe /register </dev/null 2>&1) | tr -d '\r' | iconv -f cp1252 -t utf-8)
check "the registration mode speaks of the vendor's product and its two link types" \
    grep -qF "open $product now: callto tel" <<<"$said"
check "and its Default apps entry" grep -qF "Default apps > $product" <<<"$said"
(cd "$folder" && wine tamblo.exe /unregister </dev/null >/dev/null 2>&1)
expect_msi 0 removal /x "$(pkg vendor-brand.msi)"
check "nothing left" test ! -e "$folder" -a -z "$(uninstall_entries)"
check "no key of the vendor" not reg_key_exists "HKCU\\Software\\$maker"

# The same package on a system of code page 932 (Japanese), which has no ü
# nor ß: every key the install and its actions write carries the names as
# the package spells them, tamblo.exe /register meets those keys, and the
# removal leaves nothing. (Wine's reg prints in the OEM code page, 932 here.)
export LC_ALL=ja_JP.UTF-8
# exported <key>: the key as reg export writes it (UTF-16, every letter kept).
exported() {
    rm -f "$LOGS/key.reg"
    wine reg export "$1" "$(winpath "$LOGS/key.reg")" /y </dev/null >/dev/null 2>&1
    [ -f "$LOGS/key.reg" ] && iconv -f utf-16 -t utf-8 "$LOGS/key.reg" | tr -d '\r'
}
# spellings: every spelling of the vendor's name in the user's keys and values.
spellings() { exported 'HKCU\Software' | LC_ALL=C grep -aoE 'M[^ \\"]*ller S[^ \\"]*hne GmbH' | sort -u; }
expect_msi 0 "install under code page 932" /i "$(pkg vendor-brand.msi)"
check "932: Default apps shows its name" grep -qxF "\"ApplicationName\"=\"$product\"" \
    <<<"$(exported "HKCU\\Software\\$maker\\$product\\Capabilities")"
check "932: RegisteredApplications names its key" grep -qxF "\"$product\"=\"Software\\\\$maker\\\\$product\\\\Capabilities\"" \
    <<<"$(exported 'HKCU\Software\RegisteredApplications')"
check "932: the link types open its tamblo.exe in its folder" grep -qF "Programs\\\\$product\\\\tamblo.exe\\\" \\\"%1\\\"" \
    <<<"$(exported 'HKCU\Software\Classes\tel')"
check "932: every key and value of the user's spells the vendor as the package does" test "$(spellings)" = "$maker"
(cd "$folder" && wine tamblo.exe /register </dev/null >/dev/null 2>&1)
check "932: tamblo.exe /register from the folder meets the same keys" test "$(spellings)" = "$maker"
check "932: and writes the vendor's names" grep -qxF "@=\"$product call link\"" \
    <<<"$(exported "HKCU\\Software\\Classes\\$progid")"
(cd "$folder" && wine tamblo.exe /unregister </dev/null >/dev/null 2>&1)
expect_msi 0 "removal under code page 932" /x "$(pkg vendor-brand.msi)"
check "932: nothing left" test ! -e "$folder" -a -z "$(uninstall_entries)"
check "932: no key of the vendor" test -z "$(exported "HKCU\\Software\\$maker")"
check "932: no link type left" not reg_key_exists 'HKCU\Software\Classes\tel'
unset LC_ALL
scene_end
