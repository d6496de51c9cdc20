#!/usr/bin/env bash
# Removal and upgrade while the packaged phone runs: the package asks the
# phone to close (WM_CLOSE to its windows) before the files go, so that the
# phone, tamblo and the folder go, with exit code 0; the phone's own log,
# which the sample phone keeps in the user's profile, stays for its owner.
#   Usage: running_phone.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
scene_begin running-phone
folder="$USER_PROGRAMS/tamblo"

expect_msi 0 "install" /i "$(pkg tamblo-older.msi)"
click "tel:+4740?PHONEID=1190"
check "a click started the packaged phone" wait_for_line "$(sample_phone_log "$folder")" "phone 1190: call +4740"
expect_msi 0 "upgrade while it runs" /i "$(pkg tamblo-current.msi)"
check "the upgrade closed it first" log_says "ClosePackagedPhone: asked 1 process"
check "the phone heard WM_CLOSE and ended" wait_for_line "$(sample_phone_log "$folder")" "phone 1190: closed" 1
check "the upgrade replaced the phone" test "$(file_version "$folder/quorrel.exe")" = "$(cat "$root/dist/version.txt").0"

click "tel:+4741?PHONEID=1191"
check "a click started the new phone" wait_for_line "$(sample_phone_log "$folder")" "phone 1191: call +4741"
expect_msi 0 "removal while it runs" /x "$(pkg tamblo-current.msi)"
check "the removal closed it first" log_says "ClosePackagedPhone: the phone has closed"
check "the phone ended" wait_for_line "$(sample_phone_log "$folder")" "phone 1191: closed" 1
check "the phone and tamblo are gone" test ! -e "$folder/quorrel.exe" -a ! -e "$folder/tamblo.exe"
check "nothing is left of the folder" test ! -e "$folder"
check "the phone's log stays in the profile" test -s "$(sample_phone_log "$folder")"
rm -f "$(sample_phone_log "$folder")"
scene_end
