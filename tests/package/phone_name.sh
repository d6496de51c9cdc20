#!/usr/bin/env bash
# A phone by a name tamblo does not look for: the package built with
# --phone-name MyPhone.exe writes ExeName beside tamblo, so that a click with
# no phone running starts MyPhone.exe, which takes the call. PHONEEXE= at
# install time does the same for a phone of any name, QUICKSTART= writes
# QuickStart, an upgrade keeps both, and removal takes the settings file away.
# A transform of scripts/package --transform gives the same two settings
# where no command line reaches the package, to every package of the
# product (another build; an upgrade keeps them). (That Windows applies it
# to no other product's package, by the UpgradeCode it validates, Wine
# cannot show: it applies a transform to any package.)
#   Usage: phone_name.sh <folder of the packages>
. "$(dirname "${BASH_SOURCE[0]}")/scene_lib.sh"
scene_begin phone-name
folder="$USER_PROGRAMS/MyPhone Link"

expect_msi 0 "install of the older version, whose phone had another name" /i "$(pkg myphone-older.msi)"
check "tamblo.ini names the older phone" grep -q '^ExeName=OldPhone.exe' "$folder/tamblo.ini"
expect_msi 0 "upgrade" /i "$(pkg myphone-current.msi)"
check "the package's own name of the new version wins" grep -q '^ExeName=MyPhone.exe' "$folder/tamblo.ini"
check "and the older phone is gone" test ! -e "$folder/OldPhone.exe"
check "MyPhone.exe beside tamblo.exe" test -f "$folder/MyPhone.exe" -a -f "$folder/tamblo.exe"
check "tamblo.ini names it" grep -q '^ExeName=MyPhone.exe' "$folder/tamblo.ini"
check "tamblo.ini holds the vendor's names for tamblo's own registration" \
    grep -q '^ProgId=MyPhoneLink.tamblo.url' "$folder/tamblo.ini"
check "and the application key" grep -qF 'AppKey=MyPhone Inc\MyPhone Link' "$folder/tamblo.ini"
# The scheme keys are the first package's here: tamblo.exe of the package
# started by hand, as the shell starts it.
(cd "$folder" && wine tamblo.exe "tel:+4720?PHONEID=1170" </dev/null >/dev/null 2>&1)
check "a click with no phone running started MyPhone.exe, which took the call" \
    wait_for_line "$(sample_phone_log "$folder")" "phone 1170: call +4720"
click "callto:+4721?PHONEID=1170"
check "a link through the shell reaches it" wait_for_line "$(sample_phone_log "$folder")" "phone 1170: call +4721"
(cd "$folder" && wine MyPhone.exe /PHONEID=1170 /close </dev/null >/dev/null 2>&1)
rm -f "$(sample_phone_log "$folder")"  # the next phone's lines alone
expect_msi 0 removal /x "$(pkg myphone-current.msi)"
check "removal leaves no folder" test ! -e "$folder"

# tamblo's own package, a phone installed by other means, named at install.
own="$USER_PROGRAMS/tamblo"
expect_msi 0 "install with PHONEEXE" /i "$(pkg tamblo-older.msi)" "PHONEEXE=Other Phone.exe" QUICKSTART=0
check "PHONEEXE= writes ExeName" grep -q '^ExeName=Other Phone.exe' "$own/tamblo.ini"
check "QUICKSTART= writes QuickStart" grep -q '^QuickStart=0' "$own/tamblo.ini"
check "tamblo's own package writes no REGISTRATION" bash -c "! grep -q REGISTRATION '$own/tamblo.ini'"
cp "$root/dist/sample-phone.exe" "$own/Other Phone.exe"
(cd "$own" && wine tamblo.exe "tel:+4722?PHONEID=1171" </dev/null >/dev/null 2>&1)
check "a click started the phone named by PHONEEXE" wait_for_line "$(sample_phone_log "$own")" "phone 1171: call +4722"
(cd "$own" && wine "Other Phone.exe" /PHONEID=1171 /close </dev/null >/dev/null 2>&1)
rm -f "$own/Other Phone.exe" "$(sample_phone_log "$own")"
expect_msi 0 "upgrade without PHONEEXE" /i "$(pkg tamblo-current.msi)"
check "the upgrade keeps ExeName" grep -q '^ExeName=Other Phone.exe' "$own/tamblo.ini"
check "and QuickStart" grep -q '^QuickStart=0' "$own/tamblo.ini"
expect_msi 0 "removal" /x "$(pkg tamblo-current.msi)"
check "removal takes the settings file and the folder away" test ! -e "$own"
check "and the remembered settings" bash -c "! wine reg query 'HKCU\\Software\\tamblo' </dev/null >/dev/null 2>&1"

# The same settings by a transform (Group Policy software installation
# passes no properties), made of tamblo-current.msi.
mst=$LOGS/settings.mst
check "scripts/package writes the transform" \
    "$root/scripts/package" --transform "$packages/tamblo-current.msi" --set "PHONEEXE=Other Phone.exe" --set QUICKSTART=0 --output "$mst"
check "and refuses one that would change the product's names" \
    not "$root/scripts/package" --transform "$packages/tamblo-current.msi" --set "ProductName=Other" --output "$LOGS/other.mst"
expect_msi 0 "install with the transform" /i "$(pkg tamblo-rebuild.msi)" TRANSFORMS="$(winpath "$mst")"
check "the transform writes ExeName" grep -q '^ExeName=Other Phone.exe' "$own/tamblo.ini"
check "and QuickStart" grep -q '^QuickStart=0' "$own/tamblo.ini"
cp "$root/dist/sample-phone.exe" "$own/Other Phone.exe"
(cd "$own" && wine tamblo.exe "tel:+4723?PHONEID=1172" </dev/null >/dev/null 2>&1)
check "a click started the phone the transform names" wait_for_line "$(sample_phone_log "$own")" "phone 1172: call +4723"
(cd "$own" && wine "Other Phone.exe" /PHONEID=1172 /close </dev/null >/dev/null 2>&1)
rm -f "$own/Other Phone.exe" "$(sample_phone_log "$own")"
expect_msi 0 "upgrade without the transform" /i "$(pkg tamblo-current.msi)"
check "the upgrade keeps what the transform gave" grep -q '^ExeName=Other Phone.exe' "$own/tamblo.ini"
expect_msi 0 "removal" /x "$(pkg tamblo-current.msi)"
check "nothing left" test ! -e "$own"
scene_end
