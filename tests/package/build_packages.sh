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
testphone=$root/build/win32/e2e/testphone.exe
phone=(--phone "$sample" --phone-name quorrel.exe)

# Nothing is made when the inputs are those of the last run that made every
# package: the sources outside tests/ and docs/ (the product's, the package's
# and the build's), this script, the two phones the packages carry and the
# settings scripts/package reads. Signed packages are always made again.
stamp=$out/.made-from
inputs=
if [ -z "${TAMBLO_SIGN_PFX:-}" ]; then
    inputs=$( (
        printf '%s\n' "${TAMBLO_VERSION:-}" "${TAMBLO_HELP_URL:-}"
        cd "$root" && find . \( -path ./build -o -path ./dist -o -path ./.git -o -path ./tests -o -path ./docs \) -prune \
            -o -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum
        sha256sum "$root/tests/package/build_packages.sh" "$sample" "$testphone"
    ) | sha256sum | cut -d' ' -f1)
    if [ "$(head -n1 "$stamp" 2>/dev/null)" = "$inputs" ] &&
        tail -n +2 "$stamp" | (while IFS= read -r name; do [ -f "$out/$name" ] || exit 1; done); then
        echo "package: every package of the scenes is up to date"
        exit 0
    fi
fi
rm -f "$stamp"

# The packages of one build folder are made one after the other (a vendor's
# names relink its tamblo.exe); the four folders are made side by side, once
# what scripts/package installs is there (one installer at a time).
. "$root/scripts/lib.sh"
ensure_packages
package() { "$root/scripts/package" "$@"; }
vendor_a=(--product-name "Pellim Link" --manufacturer "Pellim AB" --phone "$sample" --phone-name Pellim.exe)
own() {
    package "${phone[@]}" --output "$out/tamblo-current.msi"
    # The same version built again: a ProductCode of its own.
    package "${phone[@]}" --output "$out/tamblo-rebuild.msi"
}
own_older() { TAMBLO_VERSION=0.0.1 package "${phone[@]}" --output "$out/tamblo-older.msi"; }
vendors() {
    package "${vendor_a[@]}" --output "$out/vendor-a-current.msi"
    # Vendor A's next package, of a version of its own above tamblo's, over the same tamblo.exe.
    local project
    project=$(cat "$root/dist/version.txt")
    package "${vendor_a[@]}" --package-version "$((${project%%.*} + 1)).0.0" --output "$out/vendor-a-next.msi"
    package --product-name "Vostrel Connect" --manufacturer "Vostrel Ltd" \
        --upgrade-code 5B0E3D1C-7A9F-4E62-B8D4-2C6F1A9E3B70 --phone "$sample" --phone-name Vostrel.exe \
        --output "$out/vendor-b-current.msi"
    package --product-name "MyPhone Link" --manufacturer "MyPhone Inc" --phone "$sample" \
        --phone-name MyPhone.exe --output "$out/myphone-current.msi"
    # A vendor named beyond ASCII, with a contact for Apps & features, that claims two link types,
    # and with an icon of its own: one 16-pixel image, orange, 32-bit colour.
    python3 -c 'import struct, sys
size = 16
bitmap = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
bitmap += bytes((0x10, 0x80, 0xF0, 0xFF)) * size * size + bytes(4 * size)
entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(bitmap), 6 + 16)
open(sys.argv[1], "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + bitmap)' "$out/brand.ico"
    package --product-name "Grüße Phone" --manufacturer "Müller Söhne GmbH" --contact "support@example.com" \
        --schemes "tel callto" --icon "$out/brand.ico" \
        --phone "$sample" --phone-name Pellim.exe --output "$out/vendor-brand.msi"
    # A phone that does not hear WM_CLOSE while it is busy: the test phone.
    package --product-name "Busy Phone" --manufacturer "tamblo tests" \
        --phone "$testphone" --phone-name quorrel.exe --output "$out/busy-phone.msi"
}
vendors_older() {
    TAMBLO_VERSION=0.0.1 package "${vendor_a[@]}" --output "$out/vendor-a-older.msi"
    # The older version of that vendor's package named its phone otherwise.
    TAMBLO_VERSION=0.0.1 package --product-name "MyPhone Link" --manufacturer "MyPhone Inc" \
        --phone "$sample" --phone-name OldPhone.exe --output "$out/myphone-older.msi"
}
pids=()
for group in own own_older vendors vendors_older; do
    "$group" &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "package: a package of the scenes could not be made (above)" >&2; exit 1; }
[ -z "$inputs" ] || { echo "$inputs"; cd "$out" && ls -- *.msi; } >"$stamp"
