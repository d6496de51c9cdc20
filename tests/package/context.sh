#!/usr/bin/env bash
# Maintenance acts on the context the product was installed in, whatever the
# command line says or leaves out: a per-machine installation repaired,
# upgraded and removed without ALLUSERS, by package and by product code,
# leaves nothing behind and moves nothing into the profile; a chosen
# INSTALLDIR (with blanks) is found again by the upgrade and the removal; a
# full-UI per-machine installation lands in Program Files; a per-machine
# installation over a per-user one (an upgrade, or the same package again) is
# refused with a message, and a per-user one over a per-machine one keeps the
# machine's; a folder with % is refused.
#   Usage: context.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
machine_key='HKLM\Software\tamblo\tamblo\Capabilities'
user_key='HKCU\Software\tamblo\tamblo\Capabilities'
nothing_in_profile() { [ ! -e "$USER_PROGRAMS/tamblo" ] && ! reg_key_exists 'HKCU\Software\tamblo'; }
nothing_left() {
    nothing_in_profile && [ ! -e "$MACHINE_PROGRAMS/tamblo" ] && ! reg_key_exists 'HKLM\Software\tamblo' &&
        [ "$(reg_value 'HKLM\Software\RegisteredApplications' tamblo)" = "<missing>" ] &&
        ! reg_key_exists 'HKCR\tamblo.url' && ! reg_key_exists 'HKCU\Software\Classes\tel' &&
        ! reg_key_exists 'HKLM\Software\Classes\tel' && [ -z "$(uninstall_entries)" ]
}

scene_begin context
machine_exe="$MACHINE_PROGRAMS/tamblo/tamblo.exe"
expect_msi 0 "per-machine install" /i "$(pkg tamblo-older.msi)" ALLUSERS=1
check "in Program Files" test -f "$machine_exe"
check "its Capabilities under HKLM" test "$(reg_value "$machine_key" ApplicationName)" = tamblo
# (Repair by REINSTALL: Wine's msiexec has no /f.)
expect_msi 0 "repair without ALLUSERS" /i "$(pkg tamblo-older.msi)" REINSTALL=ALL REINSTALLMODE=vomus
check "the repair moved nothing into the profile" nothing_in_profile
expect_msi 0 "upgrade without ALLUSERS" /i "$(pkg tamblo-current.msi)"
check "the upgrade replaced the program in Program Files" test "$(file_version "$machine_exe")" = "$(cat "$root/dist/version.txt").0"
check "the upgrade moved nothing into the profile" nothing_in_profile
check "one entry in Apps & features" test "$(uninstall_entries)" = tamblo
expect_msi 0 "removal by package without ALLUSERS" /x "$(pkg tamblo-current.msi)"
check "nothing left of the per-machine installation" nothing_left

# A folder of one's own, with blanks: the upgrade and the removal by product
# code find it.
tools="$DRIVE/Tools/tam blo"
expect_msi 0 "per-machine install into a folder with blanks" /i "$(pkg tamblo-older.msi)" ALLUSERS=1 'INSTALLDIR=C:\Tools\tam blo\'
check "in the folder given" test -f "$tools/tamblo.exe"
expect_msi 0 "upgrade without INSTALLDIR" /i "$(pkg tamblo-current.msi)"
check "the upgrade is in the same folder" test "$(file_version "$tools/tamblo.exe")" = "$(cat "$root/dist/version.txt").0"
check "and not in the default folder" test ! -e "$machine_exe"
check "the links name the folder" test "$(reg_value 'HKLM\Software\Classes\tamblo.url\shell\open\command' '')" = '"C:\Tools\tam blo\tamblo.exe" "%1"'
expect_msi 0 "removal by product code" /x "$(product_code tamblo-current.msi)"
check "the removal took the folder given" test ! -e "$tools"
check "nothing left" nothing_left

# The UI sequence run (reduced UI; the package has no dialogs of its own).
expect_msi 0 "per-machine install with the UI sequence" /i "$(pkg tamblo-current.msi)" ALLUSERS=1 /qr
check "it landed in Program Files" test -f "$machine_exe"
expect_msi 0 "removal with the UI sequence" /x "$(pkg tamblo-current.msi)" /qr
check "nothing left" nothing_left

# Per user, then per machine: refused with a message; the per-user one works on.
expect_msi 0 "per-user install" /i "$(pkg tamblo-older.msi)"
expect_msi 1603 "per-machine install over it" /i "$(pkg tamblo-current.msi)" ALLUSERS=1
check "the refusal ran (its message is in the log on Windows, not under Wine)" log_says "Action start" -a RefuseOverUserInstallation
check "nothing went to Program Files" test ! -e "$MACHINE_PROGRAMS/tamblo"
check "the per-user one is still there" test -f "$USER_PROGRAMS/tamblo/tamblo.exe" -a "$(reg_value "$user_key" ApplicationName)" = tamblo
check "and its links" test "$(reg_value 'HKCR\tamblo.url\shell\open\command' '')" = "\"C:\\users\\$(id -un)\\AppData\\Local\\Programs\\tamblo\\tamblo.exe\" \"%1\""
expect_msi 0 "per-user removal with ALLUSERS=1" /x "$(pkg tamblo-older.msi)" ALLUSERS=1
check "the removal acted per user: nothing left of either" nothing_left

# The same package for every user over this user's installation: refused as
# well (a success would leave the machine's other users without it); a
# repair and a removal with ALLUSERS=1 act on this user's installation.
expect_msi 0 "per-user install" /i "$(pkg tamblo-current.msi)"
# Where a script as SYSTEM finds it (docs/packaging.md): Windows Installer's
# list of every user's installations.
listed_for_a_user() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer\UserData' /s /v DisplayName /reg:64 \
        </dev/null 2>/dev/null | tr -d '\r' | grep -B1 -x '    DisplayName    REG_SZ    tamblo' |
        grep -qE '\\UserData\\S-1-5-21-[0-9-]+\\Products\\[0-9A-F]{32}\\InstallProperties$'
}
check "Windows Installer lists it under UserData\<SID>\Products\...\InstallProperties" listed_for_a_user
expect_msi 1603 "the same package for every user over it" /i "$(pkg tamblo-current.msi)" ALLUSERS=1
check "the refusal ran" log_says "Action start" -a RefuseOverUserInstallation
check "nothing went to Program Files" test ! -e "$MACHINE_PROGRAMS/tamblo"
check "the per-user one is still there" test -f "$USER_PROGRAMS/tamblo/tamblo.exe" -a "$(reg_value "$user_key" ApplicationName)" = tamblo
expect_msi 0 "its repair with ALLUSERS=1" /i "$(pkg tamblo-current.msi)" REINSTALL=ALL REINSTALLMODE=vomus ALLUSERS=1
check "the repair stayed per user" test -f "$USER_PROGRAMS/tamblo/tamblo.exe" -a ! -e "$MACHINE_PROGRAMS/tamblo"
check "and refused nothing" not log_says "Action start" -a RefuseOverUserInstallation
expect_msi 0 "its removal with ALLUSERS=1" /x "$(pkg tamblo-current.msi)" ALLUSERS=1
check "nothing left of either" nothing_left

# Per machine, then per user: the per-user command keeps the machine's context.
expect_msi 0 "per-machine install" /i "$(pkg tamblo-older.msi)" ALLUSERS=1
expect_msi 0 "per-user upgrade over it" /i "$(pkg tamblo-current.msi)"
check "the upgrade stayed per machine" test "$(file_version "$machine_exe")" = "$(cat "$root/dist/version.txt").0"
check "nothing in the profile" nothing_in_profile
expect_msi 0 "removal" /x "$(pkg tamblo-current.msi)"
check "nothing left of either" nothing_left

# The trace switch is the administrator's: removal and upgrade keep it.
wine reg add 'HKLM\Software\tamblo' /v TraceFile /d 'C:\trace.log' /f /reg:32 </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\tamblo' /v TraceFile /d 'C:\user-trace.log' /f </dev/null >/dev/null 2>&1
expect_msi 0 "per-machine install beside a trace switch" /i "$(pkg tamblo-older.msi)" ALLUSERS=1
expect_msi 0 "upgrade" /i "$(pkg tamblo-current.msi)"
expect_msi 0 "removal" /x "$(pkg tamblo-current.msi)"
check "the machine's trace switch stays" test "$(reg_value 'HKLM\Software\tamblo' TraceFile)" = 'C:\trace.log'
check "the user's trace switch stays" test "$(reg_value 'HKCU\Software\tamblo' TraceFile)" = 'C:\user-trace.log'
check "the rest is gone" bash -c "! wine reg query 'HKLM\Software\tamblo\tamblo' /reg:32 </dev/null >/dev/null 2>&1"
wine reg delete 'HKLM\Software\tamblo' /f /reg:32 </dev/null >/dev/null 2>&1
wine reg delete 'HKCU\Software\tamblo' /f </dev/null >/dev/null 2>&1

# A folder with a percent sign: refused, nothing installed.
expect_msi 1603 "install into a folder with %" /i "$(pkg tamblo-current.msi)" 'INSTALLDIR=C:\50% off\'
check "the refusal ran" log_says "Action start" -a RefusePercentFolder
check "nothing installed" test ! -e "$DRIVE/50% off" -a -z "$(uninstall_entries)"
scene_end
