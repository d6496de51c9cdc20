#!/usr/bin/env bash
# An upgrade followed by removal, per user and per machine, of tamblo's own
# package and (per user) of a vendor's through two upgrades: after each
# upgrade the link types open its tamblo.exe; after the removal no link
# type or key of the product is left, nor any of what releases up to 1.1.0
# kept of the installation (planted as they wrote it, which an upgrade from
# one of them left behind), while another installation's stays. The link
# types are read in the classes of the installation's context as Windows
# keeps them (HKCU\Software\Classes per user, HKLM\Software\Classes per
# machine), not through the merged HKEY_CLASSES_ROOT, which under Wine
# shows the machine's classes alone.
#   Usage: upgrade_removal.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
schemes=(callto callto2 sip sip2 tel phone kalvo virid)
# opens <classes> <exe as Windows names it> <schemes...>: each opens that tamblo.exe.
opens() {
    local classes=$1 exe=$2 s; shift 2
    for s in "$@"; do
        [ "$(reg_value "$classes\\$s\\shell\\open\\command" '')" = "\"$exe\" \"%1\"" ] || { echo "    $s: $(reg_value "$classes\\$s\\shell\\open\\command" '')"; return 1; }
    done
}
# no_link_types <classes>: no key of any scheme there.
no_link_types() {
    local s
    for s in "${schemes[@]}"; do reg_key_exists "$1\\$s" && { echo "    $1\\$s is left"; return 1; }; done
    return 0
}
tab=$'\t'
windows_path() { sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$1"; }
# plant_earlier <root> <app key> <product code> <exe> <order>: what a package
# of 1.1.0 kept in the registry view its custom actions wrote (the 32-bit
# one): the record of the product (a REG_MULTI_SZ of entries below
# PackageSchemes, where 1.0.0 kept its one record) and the product's entry
# in the list of registrants, named by the record's key.
plant_earlier() {
    local key="$1\\Software\\$2\\PackageSchemes" t=$tab r=U
    [ "$1" = HKLM ] && r=M
    local record="V${t}$r${t}Software\\Classes\\tel\\shell\\open\\command${t}${t}\"$4\" \"%1\"${t}0${t}\\0K${t}$r${t}Software\\Classes\\tel"
    wine reg add "$key" /v Entries /t REG_MULTI_SZ /d "$record" /f /reg:32 &&
        wine reg add "$key\\$3" /v Entries /t REG_MULTI_SZ /d "$record" /f /reg:32 &&
        wine reg add "$1\\Software\\tamblo\\Registrants" /v "Software\\$2\\PackageSchemes\\$3" /d "000000000$5|$4" /f /reg:32
} </dev/null >/dev/null 2>&1
# earlier_gone <root> <app key> <product code>: nothing of that is left.
earlier_gone() {
    not reg_key_exists "$1\\Software\\$2\\PackageSchemes" &&
        [ "$(reg_value "$1\\Software\\tamblo\\Registrants" "Software\\$2\\PackageSchemes\\$3")" = '<missing>' ]
}
# tree <key>: every key and value below it, in the 32-bit view.
tree() { wine reg query "$1" /s /reg:32 </dev/null 2>/dev/null | tr -d '\r'; }

scene_begin upgrade-removal
for context in user machine; do
    if [ $context = user ]; then args=() root=HKCU folder=$USER_PROGRAMS/tamblo
    else args=(ALLUSERS=1) root=HKLM folder=$MACHINE_PROGRAMS/tamblo; fi
    classes="$root\\Software\\Classes"
    exe="$(windows_path "$folder")\\tamblo.exe"
    expect_msi 0 "$context: 0.0.1" /i "$(pkg tamblo-older.msi)" "${args[@]}"
    check "$context: its link types open its tamblo.exe in $classes" opens "$classes" "$exe" "${schemes[@]}"
    older=$(product_code tamblo-older.msi)
    check "$context: the records of 1.1.0 planted" plant_earlier $root 'tamblo\tamblo' "$older" "$exe" 1
    expect_msi 0 "$context: the upgrade" /i "$(pkg tamblo-current.msi)"
    check "$context: the link types open the new tamblo.exe in $classes" opens "$classes" "$exe" "${schemes[@]}"
    check "$context: the upgrade took the records of 1.1.0 away" earlier_gone $root 'tamblo\tamblo' "$older"
    # Again, as an upgrade by a build that left them would have: a repair
    # takes them (Wine's msiexec runs the removal of 0.0.1, built from
    # these sources, in full at an upgrade, which takes them too), and so
    # does the removal.
    check "$context: the records of 1.1.0 planted again" plant_earlier $root 'tamblo\tamblo' "$older" "$exe" 1
    expect_msi 0 "$context: a repair" /i "$(pkg tamblo-current.msi)" REINSTALL=ALL REINSTALLMODE=vomus
    check "$context: the repair took the records of 1.1.0 away" earlier_gone $root 'tamblo\tamblo' "$older"
    check "$context: the records of 1.1.0 planted once more" plant_earlier $root 'tamblo\tamblo' "$older" "$exe" 1
    expect_msi 0 "$context: removal of the upgraded product" /x "$(pkg tamblo-current.msi)"
    check "$context: no link type in $classes" no_link_types "$classes"
    check "$context: none in HKEY_CLASSES_ROOT" no_link_types HKCR
    check "$context: no key of tamblo" not reg_key_exists "$root\\Software\\tamblo"
    check "$context: no ProgID" eval '! reg_key_exists "$classes\\tamblo.url" && ! reg_key_exists HKCR\\tamblo.url'
    check "$context: nothing in Apps & features" test -z "$(uninstall_entries)"
done

# A vendor's package per user through two upgrades (0.0.1, then its current
# one, then a version of its own over the same tamblo.exe).
folder="$USER_PROGRAMS/Pellim Link" classes='HKCU\Software\Classes'
exe="$(windows_path "$folder")\\tamblo.exe"
expect_msi 0 "vendor: 0.0.1" /i "$(pkg vendor-a-older.msi)"
for next in vendor-a-current vendor-a-next; do
    expect_msi 0 "vendor: the upgrade to $next" /i "$(pkg $next.msi)"
    check "vendor: the link types open its tamblo.exe in $classes" opens "$classes" "$exe" "${schemes[@]}"
done
expect_msi 0 "vendor: removal of the upgraded product" /x "$(pkg vendor-a-next.msi)"
check "vendor: no link type in $classes" no_link_types "$classes"
check "vendor: none in HKEY_CLASSES_ROOT" no_link_types HKCR
check "vendor: no key of the vendor" not reg_key_exists 'HKCU\Software\Pellim AB'
check "vendor: no key of tamblo's" not reg_key_exists 'HKCU\Software\tamblo'
check "vendor: nothing in Apps & features" test -z "$(uninstall_entries)"

# The vendor's package of 0.0.1 again, with the records of 1.1.0 of its
# installation, of another vendor's package and of a registration by
# tamblo.exe /register (other names, another kind), and of the vendor's
# installation for every user (the other context): the upgrade and the
# removal take the vendor's own for this user alone.
expect_msi 0 "others: vendor 0.0.1" /i "$(pkg vendor-a-older.msi)"
older=$(product_code vendor-a-older.msi) pellim='Pellim AB\Pellim Link' vostrel='Vostrel Ltd\Vostrel Connect'
plant_others() {
    plant_earlier HKCU "$pellim" "$older" "$exe" 1 && plant_earlier HKLM "$pellim" "$older" 'C:\Pellim\tamblo.exe' 1 &&
        plant_earlier HKCU "$vostrel" '{5B0E3D1C-0000-4E62-B8D4-2C6F1A9E3B70}' 'C:\Vostrel\tamblo.exe' 2 &&
        wine reg add 'HKCU\Software\tamblo\tamblo\Registration' /v Entries /t REG_MULTI_SZ /d "K${tab}U${tab}Software\\tamblo" /f &&
        wine reg add 'HKCU\Software\tamblo\Registrants' /v 'Software\tamblo\tamblo\Registration' \
            /d '0000000003|C:\Portable\tamblo.exe' /f
} </dev/null >/dev/null 2>&1
check "others: the records of 1.1.0 planted" plant_others
others=$(tree 'HKCU\Software\tamblo\tamblo'; tree "HKCU\\Software\\$vostrel"; tree 'HKLM\Software\tamblo'; tree 'HKLM\Software\Pellim AB')
check "others: the four trees list the seven keys of values planted" test "$(grep -c '^HKEY_' <<<"$others")" = 7
expect_msi 0 "others: the upgrade" /i "$(pkg vendor-a-current.msi)"
check "others: the vendor's records of 1.1.0 are gone" earlier_gone HKCU "$pellim" "$older"
expect_msi 0 "others: removal" /x "$(pkg vendor-a-current.msi)"
check "others: no key of the vendor" not reg_key_exists 'HKCU\Software\Pellim AB'
check "others: the others' records as they were" test "$others" = "$(tree 'HKCU\Software\tamblo\tamblo'
    tree "HKCU\\Software\\$vostrel"; tree 'HKLM\Software\tamblo'; tree 'HKLM\Software\Pellim AB')"
# In any order: Windows lists values as written, Wine by name.
check "others: their entries alone among the registrants" test "$(tree 'HKCU\Software\tamblo\Registrants' | grep . | sort)" = "$(sort <<'EOF'
HKEY_CURRENT_USER\Software\tamblo\Registrants
    Software\Vostrel Ltd\Vostrel Connect\PackageSchemes\{5B0E3D1C-0000-4E62-B8D4-2C6F1A9E3B70}    REG_SZ    0000000002|C:\Vostrel\tamblo.exe
    Software\tamblo\tamblo\Registration    REG_SZ    0000000003|C:\Portable\tamblo.exe
EOF
)"
scene_end
