"""The identity of a package, for scripts/package: checks what is given,
derives what is not, and prints one NAME=value line per define of
package/tamblo.wxs (and Own=1 for tamblo's own package, Schemes=<the link
types it claims>).

   identity.py <product> <manufacturer> <upgrade code> <ProgID> <app key> <description> [<link types>]

The link schemes and tamblo's own names are the program's: read from
registration/LinkSchemes.h and the defaults of TRegistrationNames in
registration/Registration.h when the package is built.

Empty arguments take their default. Without a product name the package is
tamblo's own, with the identity and the component GUIDs of its first
release, so that installed packages of it upgrade. Every other identity
derives its GUIDs from its UpgradeCode: two vendors share none."""
import os
import re
import sys
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header(name):
    return open(os.path.join(ROOT, "registration", name), encoding="utf-8").read()


# The schemes, in the order of the registration's list.
SCHEMES = re.findall(r'"([a-z0-9]+)"', re.search(r"LinkSchemes\[\]\s*=\s*\{([^}]*)\}", header("LinkSchemes.h")).group(1))
# tamblo's own names: the defaults of TRegistrationNames.
NAMES = {k: v.replace("\\\\", "\\") for k, v in re.findall(
    r'std::string (\w+) = "((?:[^"\\]|\\.)*)";', re.search(r"struct TRegistrationNames \{(.*?)\};", header("Registration.h"),
                                                         re.S).group(1))}
OWN_UPGRADE_CODE = "7F51A5CB-E106-4D6D-9F42-E7AD5BA3AC89"
DESCRIPTION = NAMES["Description"]
COMPONENTS = ["Program", "License", "Phone", "Setup", "PhoneSetting", "PhoneMemory", "QuickStartSetting", "ProgId",
              "Capabilities"]
# The GUIDs of tamblo's own package since its first release.
OWN_GUIDS = {
    "Program": "19E05097-CB56-4CCD-9121-90DB56723258",
    "Phone": "12367EEC-8906-45E3-9F84-65CF8E886553",
    "ProgId": "8C8887D7-AEB0-4C1B-AF0C-5668C54B5D44",
    "Capabilities": "7C053CE1-A165-4A52-AA4A-422F2A470614",
}
# A namespace of tamblo's own for the UpgradeCodes derived from vendors' names.
VENDOR_NAMESPACE = uuid.UUID(OWN_UPGRADE_CODE)


def fail(text):
    print("package: " + text, file=sys.stderr)
    sys.exit(1)


def check_text(what, text):
    # The package's tables are in code page 1252 (Windows Installer has no
    # Unicode code page of its own): a character outside it cannot be carried.
    outside = sorted(set(c for c in text if ord(c) >= 32 and not c.encode("cp1252", "ignore")))
    if outside:
        fail(f"{what} {text!r}: {' '.join(outside)} is outside code page 1252 (Western European), which the package's "
             "tables use; give the name in letters of that code page")
    # Windows Installer formats registry data and the names end up in paths,
    # keys and XML: none of these characters may pass.
    bad = sorted(set(c for c in text if c in '[]{}<>&"%\\/:*?|' or ord(c) < 32))
    if not text.strip() or text != text.strip() or bad:
        fail(f"{what} {text!r}: give a name without leading or trailing blanks and without {' '.join(bad) or 'nothing'}")


def main(product, manufacturer, upgrade_code, progid, app_key, description, schemes=""):
    own = not product
    if own:
        if manufacturer or upgrade_code or progid or app_key or description or schemes:
            fail("--manufacturer, --upgrade-code, --progid, --app-key, --description and --schemes need --product-name")
        product, manufacturer, upgrade_code = NAMES["AppName"], NAMES["Company"], OWN_UPGRADE_CODE
        progid, app_key, description = NAMES["ProgId"], NAMES["AppKey"], DESCRIPTION
    else:
        if not manufacturer:
            fail("--product-name needs --manufacturer too")
        check_text("the product name", product)
        check_text("the manufacturer", manufacturer)
        if product.lower() == "tamblo":
            fail("the product name tamblo is tamblo's own package: give your own product's name")
        if upgrade_code:
            try:
                upgrade_code = str(uuid.UUID(upgrade_code)).upper()
            except ValueError:
                fail(f"--upgrade-code {upgrade_code!r} is no GUID")
            if upgrade_code == OWN_UPGRADE_CODE:
                fail("that UpgradeCode is tamblo's own package's: give your product's own")
        else:
            upgrade_code = str(uuid.uuid5(VENDOR_NAMESPACE, manufacturer + "\n" + product)).upper()
        word = re.sub(r"[^A-Za-z0-9]", "", product)
        if not word or word[0].isdigit():
            word = "P" + word
        progid = progid or (word[:28] + ".tamblo.url")
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9.]{0,38}", progid) or progid.lower() == "tamblo.url":
            fail(f"--progid {progid!r}: at most 39 letters, digits and dots, from a letter, not tamblo.url")
        app_key = app_key or (manufacturer + "\\" + product)
        parts = app_key.split("\\")
        if len(parts) != 2:
            fail(f"--app-key {app_key!r}: two names, as Vendor\\Product (the key Software\\Vendor\\Product)")
        for part in parts:
            check_text("a name of --app-key", part)
        if app_key.lower() == "tamblo\\tamblo":
            fail("the key tamblo\\tamblo is tamblo's own package's")
        description = description or DESCRIPTION
        check_text("the description", description.replace(":", "").replace("/", ""))
    # The link types claimed: all of the program's, or those a vendor names.
    claimed = [x for x in re.split(r"[\s,]+", schemes) if x]
    unknown = [x for x in claimed if x not in SCHEMES]
    if unknown:
        fail(f"--schemes: {' '.join(unknown)} is no link type of tamblo's ({' '.join(SCHEMES)})")
    claimed = [x for x in SCHEMES if x in claimed] or SCHEMES
    print("Own=" + ("1" if own else ""))
    print("Schemes=" + " ".join(claimed))
    values = {
        "ProductName": product, "Manufacturer": manufacturer, "UpgradeCode": upgrade_code, "ProgId": progid,
        "AppKey": app_key, "AppName": product, "Description": description, "Folder": product,
    }
    for name, value in values.items():
        print(f"{name}={value}")
    for c in COMPONENTS:
        guid = OWN_GUIDS.get(c) if own else None
        print(f"Guid_{c}=" + (guid or str(uuid.uuid5(uuid.UUID(upgrade_code), c)).upper()))


main(*sys.argv[1:8])
