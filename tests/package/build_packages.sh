#!/usr/bin/env bash
# Builds the packages that the package scenes install, into <folder>: the
# project's version and an older one (0.0.1) of tamblo's own package and of
# a vendor's, each with the sample phone beside tamblo under a name tamblo
# looks for; another vendor's; and one whose phone has a name of its own
# (MyPhone.exe); tamblo's own of the project's version built twice; and one whose phone is the test phone of the 32-bit build,
# which can be kept from closing.   Usage: build_packages.sh <folder>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1
sample=$root/dist/sample-phone.exe
phone=(--phone "$sample" --phone-name quorrel.exe)
"$root/scripts/package" "${phone[@]}" --output "$out/tamblo-current.msi"
# The same version built again: a ProductCode of its own.
"$root/scripts/package" "${phone[@]}" --output "$out/tamblo-rebuild.msi"
TAMBLO_VERSION=0.0.1 "$root/scripts/package" "${phone[@]}" --output "$out/tamblo-older.msi"
vendor_a=(--product-name "Pellim Link" --manufacturer "Pellim AB" --phone "$sample" --phone-name Pellim.exe)
"$root/scripts/package" "${vendor_a[@]}" --output "$out/vendor-a-current.msi"
TAMBLO_VERSION=0.0.1 "$root/scripts/package" "${vendor_a[@]}" --output "$out/vendor-a-older.msi"
# Vendor A's next package, of a version of its own above tamblo's, over the same tamblo.exe.
project=$(cat "$root/dist/version.txt")
"$root/scripts/package" "${vendor_a[@]}" --package-version "$((${project%%.*} + 1)).0.0" --output "$out/vendor-a-next.msi"
"$root/scripts/package" --product-name "Vostrel Connect" --manufacturer "Vostrel Ltd" \
    --upgrade-code 5B0E3D1C-7A9F-4E62-B8D4-2C6F1A9E3B70 --phone "$sample" --phone-name Vostrel.exe \
    --output "$out/vendor-b-current.msi"
"$root/scripts/package" --product-name "MyPhone Link" --manufacturer "MyPhone Inc" --phone "$sample" \
    --phone-name MyPhone.exe --output "$out/myphone-current.msi"
# A vendor named beyond ASCII, with a contact for Apps & features, that claims two link types.
"$root/scripts/package" --product-name "Grüße Phone" --manufacturer "Müller GmbH" --contact "support@example.com" \
    --schemes "tel callto" \
    --phone "$sample" --phone-name Pellim.exe --output "$out/vendor-brand.msi"
# A phone that does not hear WM_CLOSE while it is busy: the test phone.
"$root/scripts/package" --product-name "Busy Phone" --manufacturer "tamblo tests" \
    --phone "$root/build/win32/e2e/testphone.exe" --phone-name quorrel.exe --output "$out/busy-phone.msi"
# The older version of that vendor's package named its phone otherwise.
TAMBLO_VERSION=0.0.1 "$root/scripts/package" --product-name "MyPhone Link" --manufacturer "MyPhone Inc" \
    --phone "$sample" --phone-name OldPhone.exe --output "$out/myphone-older.msi"
