#!/usr/bin/env bash
# The schemes pass on: vendor A, vendor B and tamblo's own installed in that
# order, A holds every link type (the first installed); A removed, they go
# to the next installation that Windows lists (RegisteredApplications), the
# one whose Capabilities were written first (B), and every link type opens
# B's phone; B removed, they go to tamblo's own; each removed in turn,
# nothing is left. A registration made with "tamblo.exe /register" is
# listed too: vendor A's removal passes the schemes on to it, and its
# /unregister takes them.
#   Usage: passing.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
schemes=(callto callto2 sip sip2 tel phone kalvo virid)
holder() { sed -n 's/^"\(.*\)\\tamblo.exe" "%1"$/\1/p' <<<"$(reg_value "HKCR\\$1\\shell\\open\\command" '')"; }
folder_of() { echo "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\$1"; }
all_held_by() { local s; for s in "${schemes[@]}"; do [ "$(holder "$s")" = "$(folder_of "$1")" ] || { echo "    $s: $(holder "$s")"; return 1; }; done; }
# every_type_opens <folder> <phone id>: a click on each link type reaches the phone there.
every_type_opens() {
    local dir=$USER_PROGRAMS/$1 s n=0 p
    for s in "${schemes[@]}"; do
        n=$((n + 1))
        click "$s:+47600$n?PHONEID=$2"
        wait_for_line "$(sample_phone_log "$dir")" "phone $2: call +47600$n" || { echo "    $s reached no phone"; return 1; }
    done
    for p in "$dir"/*.exe; do [ "$(basename "$p")" = tamblo.exe ] || (cd "$dir" && wine "$(basename "$p")" /PHONEID="$2" /close </dev/null >/dev/null 2>&1); done
    rm -f "$(sample_phone_log "$dir")"
}

scene_begin passing
expect_msi 0 "vendor A" /i "$(pkg vendor-a-current.msi)"
expect_msi 0 "vendor B" /i "$(pkg vendor-b-current.msi)"
expect_msi 0 "tamblo's own" /i "$(pkg tamblo-current.msi)"
check "vendor A, the first, holds every link type" all_held_by "Pellim Link"

expect_msi 0 "vendor A removed" /x "$(pkg vendor-a-current.msi)"
check "the removal passed them on" log_says "SchemeOwners: passed on to" -a "Vostrel Connect"
check "vendor B, the next registrant, holds every link type" all_held_by "Vostrel Connect"
check "every link type opens B's phone" every_type_opens "Vostrel Connect" 1200

expect_msi 0 "vendor B removed" /x "$(pkg vendor-b-current.msi)"
check "tamblo's own holds every link type" all_held_by tamblo
check "every link type opens its phone" every_type_opens tamblo 1201

expect_msi 0 "tamblo's own removed" /x "$(pkg tamblo-current.msi)"
check "no link type is left" bash -c 'for s in '"${schemes[*]}"'; do wine reg query "HKCR\\$s" </dev/null >/dev/null 2>&1 && exit 1; done; exit 0'
check "no registrant is left" not reg_key_exists 'HKCU\Software\tamblo'
check "no entry in Apps & features" test -z "$(uninstall_entries)"

manual=$DRIVE/manual
mkdir -p "$manual" && cp "$root/dist/tamblo.exe" "$manual/"
expect_msi 0 "vendor A again" /i "$(pkg vendor-a-current.msi)"
(cd "$manual" && wine tamblo.exe /register </dev/null >/dev/null 2>&1)
check "a registration by tamblo.exe /register after it holds nothing" all_held_by "Pellim Link"
expect_msi 0 "vendor A removed" /x "$(pkg vendor-a-current.msi)"
check "the registration holds every link type now" test "$(holder tel)" = 'C:\manual' -a "$(holder virid)" = 'C:\manual'
(cd "$manual" && wine tamblo.exe /unregister </dev/null >/dev/null 2>&1)
check "its /unregister leaves no link type" not reg_key_exists 'HKCR\tel'
check "and no registrant" not reg_key_exists 'HKCU\Software\tamblo'
scene_end
