#!/usr/bin/env bash
# The package in a fleet's hands: two builds of one version, installed one
# after the other, are one product afterwards, whose links open its
# tamblo.exe, and its removal leaves nothing, per user and per machine;
# per machine, the Capabilities and the RegisteredApplications value are in
# the 64-bit view as well, where the 64-bit shell reads them;
# ALLUSERS=2 is Windows Installer's choice, and a per-user one that it
# makes per machine is refused with a message. (LocalSystem: e2e.Package.)
#   Usage: fleet.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
nothing_left() {
    [ ! -e "$USER_PROGRAMS/tamblo" ] && [ ! -e "$MACHINE_PROGRAMS/tamblo" ] &&
        ! reg_key_exists 'HKCU\Software\tamblo' && ! reg_key_exists 'HKLM\Software\tamblo' &&
        ! reg_key_exists 'HKLM\Software\tamblo' 64 &&
        [ "$(reg_value 'HKLM\Software\RegisteredApplications' tamblo 64)" = "<missing>" ] &&
        [ "$(reg_value 'HKLM\Software\RegisteredApplications' tamblo)" = "<missing>" ] &&
        ! reg_key_exists 'HKCR\tamblo.url' && ! reg_key_exists 'HKCR\tel' &&
        ! reg_key_exists 'HKCU\Software\Classes\tel' && [ -z "$(uninstall_entries)" ]
}
first=$(product_code tamblo-current.msi) second=$(product_code tamblo-rebuild.msi)

scene_begin fleet
check "the two builds have ProductCodes of their own" test -n "$first" -a "$first" != "$second"
for context in user machine; do
    if [ $context = user ]; then args=() root=HKCU folder=$USER_PROGRAMS/tamblo
    else args=(ALLUSERS=1) root=HKLM folder=$MACHINE_PROGRAMS/tamblo; fi
    expect_msi 0 "$context: the first build" /i "$(pkg tamblo-current.msi)" "${args[@]}"
    expect_msi 0 "$context: the second build of the same version" /i "$(pkg tamblo-rebuild.msi)" "${args[@]}"
    check "$context: one product afterwards: the second build" installed_product "$second"
    check "$context: the first build is not installed beside it" not installed_product "$first"
    check "$context: the links still open its tamblo.exe (in $root\Software\Classes, where Windows keeps them)" \
        test "$(reg_value "$root\Software\Classes\tel\shell\open\command" '')" = "\"$(sed 's|.*/drive_c|C:|; s|/|\\|g' <<<"$folder")\\tamblo.exe\" \"%1\""
    if [ $context = machine ]; then
        check "machine: RegisteredApplications in the 64-bit view" \
            test "$(reg_value 'HKLM\Software\RegisteredApplications' tamblo 64)" = 'Software\tamblo\tamblo\Capabilities'
        check "machine: the Capabilities in the 64-bit view" \
            test "$(reg_value 'HKLM\Software\tamblo\tamblo\Capabilities\URLAssociations' tel 64)" = tamblo.url
    fi
    expect_msi 0 "$context: removal" /x "$(pkg tamblo-rebuild.msi)"
    check "$context: nothing left" nothing_left
    # Removal needs nothing from disk: the folder deleted by hand first.
    expect_msi 0 "$context: installed again" /i "$(pkg tamblo-current.msi)" "${args[@]}"
    rm -rf "$folder"
    expect_msi 0 "$context: removal with the folder deleted" /x "$(pkg tamblo-current.msi)"
    check "$context: nothing left after it" nothing_left
    check "$context: its removal found its link types" not log_says "nothing to remove"
    expect_msi 0 "$context: a later install" /i "$(pkg tamblo-current.msi)" "${args[@]}"
    check "$context: gets every link type" log_says "SchemeOwners: registered for 8 link type(s); held by other programs: 0"
    expect_msi 0 "$context: its removal" /x "$(pkg tamblo-current.msi)"
    check "$context: nothing left at last" nothing_left
done

# A vendor's removal per machine with its folder deleted by hand: nothing of
# it is left, in either view, though no tamblo.ini names its keys.
vendor_key='HKLM\Software\Vostrel Ltd'
expect_msi 0 "a vendor per machine" /i "$(pkg vendor-b-current.msi)" ALLUSERS=1
check "its Capabilities in the 64-bit view" reg_key_exists "$vendor_key\Vostrel Connect\Capabilities" 64
rm -rf "$MACHINE_PROGRAMS/Vostrel Connect"
expect_msi 0 "its removal with the folder deleted" /x "$(pkg vendor-b-current.msi)"
check "no key of the vendor in the 32-bit view" not reg_key_exists "$vendor_key"
check "nor in the 64-bit view" not reg_key_exists "$vendor_key" 64
check "no RegisteredApplications value in the 64-bit view" \
    test "$(reg_value 'HKLM\Software\RegisteredApplications' 'Vostrel Connect' 64)" = "<missing>"
check "no link type left" not reg_key_exists 'HKCR\tel'
expect_msi 0 "tamblo's own per machine after it" /i "$(pkg tamblo-current.msi)" ALLUSERS=1
check "gets every link type" log_says "SchemeOwners: registered for 8 link type(s); held by other programs: 0"
expect_msi 0 "its removal" /x "$(pkg tamblo-current.msi)"
check "nothing left" nothing_left

# ALLUSERS=2: Windows Installer's choice, here the machine (Wine counts every
# user as an administrator); with MSIINSTALLPERUSER=1 a per-user one, which
# Windows makes of it and Wine does not: refused where it is not one.
expect_msi 0 "ALLUSERS=2" /i "$(pkg tamblo-current.msi)" ALLUSERS=2
check "per machine" test -f "$MACHINE_PROGRAMS/tamblo/tamblo.exe" -a ! -e "$USER_PROGRAMS/tamblo"
expect_msi 0 "its removal" /x "$(pkg tamblo-current.msi)"
check "nothing left" nothing_left
msi "ALLUSERS=2 MSIINSTALLPERUSER=1" /i "$(pkg tamblo-current.msi)" ALLUSERS=2 MSIINSTALLPERUSER=1
if [ -f "$USER_PROGRAMS/tamblo/tamblo.exe" ]; then
    ok "ALLUSERS=2 MSIINSTALLPERUSER=1 installed for the user"
    expect_msi 0 "its removal" /x "$(pkg tamblo-current.msi)"
else
    check "ALLUSERS=2 MSIINSTALLPERUSER=1 made per machine is refused (1603)" test "$MSI_RC" = $((1603 % 256))
    check "the refusal ran" log_says "Action start" -a RefuseAllUsersChoice
fi
check "nothing left" nothing_left
scene_end
