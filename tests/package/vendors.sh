#!/usr/bin/env bash
# Two vendors' packages and tamblo's own on one machine: each installs,
# upgrades and is removed without touching the others (their folders,
# ProgIDs, application keys, RegisteredApplications values and Apps &
# features entries are their own), and a link goes to the tamblo that holds
# the scheme, whose phone takes the call.
#   Usage: vendors.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
# name | folder | ProgID | application key | phone
products=("tamblo|tamblo|tamblo.url|tamblo\\tamblo|quorrel.exe"
          "Pellim Link|Pellim Link|PellimLink.tamblo.url|Pellim AB\\Pellim Link|Pellim.exe"
          "Vostrel Connect|Vostrel Connect|VostrelConnect.tamblo.url|Vostrel Ltd\\Vostrel Connect|Vostrel.exe")
# intact <index>: everything of that product is in place.
intact() {
    local name folder progid key phone
    IFS='|' read -r name folder progid key phone <<<"${products[$1]}"
    [ -f "$USER_PROGRAMS/$folder/tamblo.exe" ] && [ -f "$USER_PROGRAMS/$folder/$phone" ] &&
        [ "$(reg_value "HKCU\\Software\\$key\\Capabilities" ApplicationName)" = "$name" ] &&
        [ "$(reg_value "HKCU\\Software\\$key\\Capabilities\\URLAssociations" tel)" = "$progid" ] &&
        [ "$(reg_value 'HKCU\Software\RegisteredApplications' "$name")" = "Software\\$key\\Capabilities" ] &&
        [ "$(reg_value "HKCR\\$progid\\shell\\open\\command" '')" = "\"C:\\users\\$(id -un)\\AppData\\Local\\Programs\\$folder\\tamblo.exe\" \"%1\"" ] &&
        uninstall_entries | grep -qxF "$name"
}
gone() {
    local name folder progid key phone
    IFS='|' read -r name folder progid key phone <<<"${products[$1]}"
    [ ! -e "$USER_PROGRAMS/$folder" ] && ! reg_key_exists "HKCU\\Software\\$key" &&
        [ "$(reg_value 'HKCU\Software\RegisteredApplications' "$name")" = "<missing>" ] &&
        ! reg_key_exists "HKCR\\$progid" && ! uninstall_entries | grep -qxF "$name"
}
# The tamblo whose command the tel scheme holds, in the merged root and in
# the user's classes, takes a click, and its phone the call.
link_reaches_a_phone() {
    local command exe folder
    command=$(reg_value 'HKCR\tel\shell\open\command' '')
    exe=$(sed -n 's/^"\(.*\)" "%1"$/\1/p' <<<"$command")
    folder=$USER_PROGRAMS/$(basename "$(dirname "${exe//\\//}")")
    [ -f "$folder/tamblo.exe" ] || { echo "    the tel scheme holds $command"; return 1; }
    # The same where Windows keeps this user's classes (Wine's shell reads the merged root alone).
    [ "$(reg_value 'HKCU\Software\Classes\tel\shell\open\command' '')" = "$command" ] ||
        { echo "    HKCU\Software\Classes\tel holds $(reg_value 'HKCU\Software\Classes\tel\shell\open\command' '')"; return 1; }
    click "tel:+4730$1?PHONEID=1180"
    wait_for_line "$(sample_phone_log "$folder")" "phone 1180: call +4730$1" || return 1
    local p; for p in "$folder"/*.exe; do [ "$(basename "$p")" = tamblo.exe ] || (cd "$folder" && wine "$(basename "$p")" /PHONEID=1180 /close </dev/null >/dev/null 2>&1); done
    rm -f "$(sample_phone_log "$folder")"
    echo "    the link went to $folder"
}

scene_begin vendors
expect_msi 0 "tamblo's own, older" /i "$(pkg tamblo-older.msi)"
expect_msi 0 "vendor A, older" /i "$(pkg vendor-a-older.msi)"
expect_msi 0 "vendor B" /i "$(pkg vendor-b-current.msi)"
for i in 0 1 2; do check "${products[$i]%%|*} installed beside the others" intact "$i"; done
check "three entries in Apps & features" test "$(uninstall_entries | wc -l)" = 3
check "vendor A's tamblo.ini names its ProgID for tamblo's own registration" \
    grep -q '^ProgId=PellimLink.tamblo.url' "$USER_PROGRAMS/Pellim Link/tamblo.ini"
check "a link reaches the phone of the tamblo that holds the scheme" link_reaches_a_phone 1

expect_msi 0 "tamblo's own upgraded" /i "$(pkg tamblo-current.msi)"
expect_msi 0 "vendor A upgraded" /i "$(pkg vendor-a-current.msi)"
for i in 0 1 2; do check "after both upgrades ${products[$i]%%|*} is intact" intact "$i"; done
check "vendor A's program is of the new version" \
    test "$(file_version "$USER_PROGRAMS/Pellim Link/tamblo.exe")" = "$(cat "$root/dist/version.txt").0"
check "still three entries" test "$(uninstall_entries | wc -l)" = 3
# A package version of the vendor's own, above tamblo's, over the same tamblo.exe.
expect_msi 0 "vendor A's next package" /i "$(pkg vendor-a-next.msi)"
check "it is installed" installed_product "$(product_code vendor-a-next.msi)"
check "in the place of the earlier one" not installed_product "$(product_code vendor-a-current.msi)"
check "still three entries" test "$(uninstall_entries | wc -l)" = 3
check "the same tamblo.exe" \
    test "$(file_version "$USER_PROGRAMS/Pellim Link/tamblo.exe")" = "$(cat "$root/dist/version.txt").0"
for i in 0 1 2; do check "after it ${products[$i]%%|*} is intact" intact "$i"; done

expect_msi 0 "vendor A removed" /x "$(pkg vendor-a-next.msi)"
check "nothing left of vendor A" gone 1
for i in 0 2; do check "${products[$i]%%|*} untouched by it" intact "$i"; done
check "a link still reaches a phone" link_reaches_a_phone 2
expect_msi 0 "tamblo's own removed" /x "$(pkg tamblo-current.msi)"
check "nothing left of tamblo's own" gone 0
check "vendor B untouched by it" intact 2
expect_msi 0 "vendor B removed" /x "$(pkg vendor-b-current.msi)"
check "nothing left of vendor B" gone 2
check "no entry in Apps & features" test -z "$(uninstall_entries)"
scene_end
