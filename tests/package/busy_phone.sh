#!/usr/bin/env bash
# Removal while the packaged phone runs and does not close (busy, it takes
# no message for longer than the package waits): the package asks, waits,
# and goes on; Windows Installer then removes the files in use at the next
# restart and ends with 3010. What Wine does instead is printed and checked.
#   Usage: busy_phone.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
scene_begin busy-phone
folder="$USER_PROGRAMS/Busy Phone"
expect_msi 0 "install" /i "$(pkg busy-phone.msi)"
(cd "$folder" && TESTPHONE_BUSY=40000 exec wine quorrel.exe /PHONEID=1195 </dev/null >/dev/null 2>&1) &
phone_pid=$!
wait_for_line_starting() { for _ in $(seq 200); do grep -q "^$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
check "the phone runs, busy" wait_for_line_starting "$folder/testphone.log" "start pid="
began=$SECONDS
msi "removal while it is busy" /x "$(pkg busy-phone.msi)"
echo "    msiexec ended with $MSI_RC (modulo 256) after $((SECONDS - began)) s"
check "the package asked the phone and gave up after its wait" log_says "ClosePackagedPhone: the phone still runs"
check "the product is removed from Apps & features" test -z "$(uninstall_entries)"
if [ "$MSI_RC" = $((3010 % 256)) ]; then
    ok "3010: the files go at the next restart"
else
    left=$(cd "$folder" 2>/dev/null && ls -A | tr '\n' ' ')
    echo "    under Wine: exit code $MSI_RC and left in the folder: ${left:-nothing}"
    check "Wine ends with 0 or 3010" test "$MSI_RC" = 0
fi
kill "$phone_pid" 2>/dev/null; wait "$phone_pid" 2>/dev/null
scene_end
