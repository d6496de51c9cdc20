#!/usr/bin/env bash
# scripts/package signs tamblo.exe, the custom-action DLLs and the package
# with a certificate given by the environment: here a throwaway self-made
# one. osslsigncode verify accepts the tamblo.exe inside the package, each
# custom-action DLL taken from the package's Binary table, and the package
# itself; the password shows nowhere in the output; SHA256SUMS beside the
# package lists the release's own files alone (not the loose programs beside
# it), and every file it lists is signed: sha256sum -c and osslsigncode
# verify agree on each.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/scripts/lib.sh"
work=$(mktemp -d "$BUILD/signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
password='throwaway pass!word'
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=tamblo test signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 &&
    openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/sign.pfx" \
        -passout "pass:$password" >/dev/null 2>&1 || { echo "FAIL: openssl could not make a certificate"; exit 1; }
failures=0
# A release folder that holds loose programs too, as dist/ does.
cp "$root/dist/tamblo.exe" "$work/tamblo.exe"
# The older test version has a build folder of its own (tests/package/build_packages.sh).
out=$(TAMBLO_VERSION=0.0.1 TAMBLO_SIGN_PFX="$work/sign.pfx" TAMBLO_SIGN_PASSWORD="$password" \
      "$root/scripts/package" --output "$work/signed.msi" 2>&1) || { echo "FAIL: scripts/package: $out"; exit 1; }
echo "$out"
if printf '%s' "$out" | grep -qF "$password"; then echo "FAIL: the password is in the output"; failures=$((failures + 1)); fi
printf '%s' "$out" | grep -q 'are signed' || { echo "FAIL: it does not say that it signed"; failures=$((failures + 1)); }
(cd "$work" && msiextract -C extracted signed.msi >/dev/null) || { echo "FAIL: msiextract"; exit 1; }
exe=$(find "$work/extracted" -name tamblo.exe | head -n 1)
dlls=()
for stream in $(msiinfo streams "$work/signed.msi" | grep '^Binary\.'); do
    msiinfo extract "$work/signed.msi" "$stream" >"$work/$stream.dll"
    dlls+=("$work/$stream.dll")
done
[ ${#dlls[@]} -ge 2 ] || { echo "FAIL: the package holds ${#dlls[@]} custom-action DLLs, not 2"; failures=$((failures + 1)); }
for file in "$exe" "${dlls[@]}" "$work/signed.msi"; do
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$file" >"$work/verify.log" 2>&1; then
        echo "verified: $(basename "$file")"
    else
        echo "FAIL: osslsigncode verify $(basename "$file"):"; sed 's/^/    /' "$work/verify.log"
        failures=$((failures + 1))
    fi
done
if (cd "$work" && grep -q ' signed.msi$' SHA256SUMS && sha256sum --quiet -c SHA256SUMS); then
    echo "verified: SHA256SUMS"
else
    echo "FAIL: SHA256SUMS beside the package does not hold its checksum"; failures=$((failures + 1))
fi
while read -r _ listed; do
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/${listed#\*}" >/dev/null 2>&1; then
        echo "verified: $listed, listed in SHA256SUMS, is signed"
    else
        echo "FAIL: SHA256SUMS lists $listed, which is not signed"; failures=$((failures + 1))
    fi
done <"$work/SHA256SUMS"
# Unsigned when no certificate is given, and it says so.
out=$(TAMBLO_VERSION=0.0.1 "$root/scripts/package" --output "$work/unsigned.msi" 2>&1)
printf '%s' "$out" | grep -q 'unsigned' || { echo "FAIL: no word of an unsigned package: $out"; failures=$((failures + 1)); }
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/unsigned.msi" >/dev/null 2>&1; then
    echo "FAIL: the package without a certificate has a signature"; failures=$((failures + 1))
fi
[ $failures = 0 ]
