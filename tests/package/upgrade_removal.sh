#!/usr/bin/env bash
# An upgrade followed by removal, per user and per machine, of tamblo's own
# package and (per user) of a vendor's through two upgrades: after each
# upgrade the link types open its tamblo.exe; after the removal no link
# type or key of the product is left. The link types are read in the classes of the
# installation's context as Windows keeps them (HKCU\Software\Classes per
# user, HKLM\Software\Classes per machine), not through the merged
# HKEY_CLASSES_ROOT, which under Wine shows the machine's classes alone.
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
windows_path() { sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$1"; }

scene_begin upgrade-removal
for context in user machine; do
    if [ $context = user ]; then args=() root=HKCU folder=$USER_PROGRAMS/tamblo
    else args=(ALLUSERS=1) root=HKLM folder=$MACHINE_PROGRAMS/tamblo; fi
    classes="$root\\Software\\Classes"
    exe="$(windows_path "$folder")\\tamblo.exe"
    expect_msi 0 "$context: 0.0.1" /i "$(pkg tamblo-older.msi)" "${args[@]}"
    check "$context: its link types open its tamblo.exe in $classes" opens "$classes" "$exe" "${schemes[@]}"
    expect_msi 0 "$context: the upgrade" /i "$(pkg tamblo-current.msi)"
    check "$context: the link types open the new tamblo.exe in $classes" opens "$classes" "$exe" "${schemes[@]}"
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
scene_end
