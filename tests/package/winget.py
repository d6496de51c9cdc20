"""The winget manifest templates of package/winget (tamblo's own) and
package/winget/vendor (a vendor's): each set is a version, an installer
and a default locale manifest named after its PackageIdentifier (the
manifest naming: <id>.yaml, <id>.installer.yaml, <id>.locale.<locale>.yaml)
with the same identifier, version and schema; the one MSI serves a user
scope (no elevation, no ALLUSERS) and a machine scope (ALLUSERS=1, elevation
required), both taking winget's --location as INSTALLDIR; tamblo's own names
its UpgradeCode (package/identity.py) and every scheme of
registration/LinkSchemes.h.   Usage: winget.py   (exit 1 on any failure)"""
import glob
import os
import re
import subprocess
import sys

import yaml

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
failures = []
fail = failures.append
schemes = set(re.findall(r'"([a-z0-9]+)"', open(os.path.join(root, "registration/LinkSchemes.h")).read().split("LinkSchemes[]")[1]))
own = dict(l.split("=", 1) for l in subprocess.run(["python3", os.path.join(root, "package/identity.py")] + [""] * 6,
                                                   capture_output=True, text=True).stdout.splitlines() if "=" in l)
for folder, is_own in ((os.path.join(root, "package/winget"), True), (os.path.join(root, "package/winget/vendor"), False)):
    files = {os.path.basename(f): yaml.safe_load(open(f)) for f in glob.glob(os.path.join(folder, "*.yaml"))}
    kinds = {m.get("ManifestType"): (name, m) for name, m in files.items()}
    if sorted(kinds) != ["defaultLocale", "installer", "version"] or len(files) != 3:
        fail(f"{folder}: not one version, installer and default locale manifest: {sorted(files)}")
        continue
    version, installer, locale = kinds["version"][1], kinds["installer"][1], kinds["defaultLocale"][1]
    ident = version["PackageIdentifier"]
    stem = re.sub(r"[<>]", "", ident)
    names = {"version": f"{stem}.yaml", "installer": f"{stem}.installer.yaml",
             "defaultLocale": f"{stem}.locale.{version['DefaultLocale']}.yaml"}
    for kind, (name, m) in kinds.items():
        if name != names[kind]:
            fail(f"{folder}: the {kind} manifest is {name}, not {names[kind]}")
        for key in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
            if m.get(key) != version.get(key):
                fail(f"{folder}/{name}: {key} {m.get(key)!r}, the version manifest's is {version.get(key)!r}")
    if locale.get("PackageLocale") != version["DefaultLocale"]:
        fail(f"{folder}: the default locale manifest is of {locale.get('PackageLocale')}")
    scopes = {i.get("Scope"): i for i in installer.get("Installers", [])}
    if sorted(scopes) != ["machine", "user"] or installer.get("InstallerType") != "msi":
        fail(f"{folder}: installers of the scopes {sorted(scopes)}, type {installer.get('InstallerType')}")
        continue
    for scope, i in scopes.items():
        switches = i.get("InstallerSwitches", {})
        if switches.get("InstallLocation") != 'INSTALLDIR="<INSTALLPATH>"':
            fail(f"{folder}: the {scope} scope takes no --location as INSTALLDIR: {switches.get('InstallLocation')!r}")
        custom = switches.get("Custom", "")
        if (scope == "machine") != ("ALLUSERS=1" in custom) or "ALLUSERS=2" in custom:
            fail(f"{folder}: the {scope} scope's switches {custom!r}")
        want = "elevationRequired" if scope == "machine" else "elevationProhibited"
        if i.get("ElevationRequirement") != want:
            fail(f"{folder}: the {scope} scope's ElevationRequirement is {i.get('ElevationRequirement')!r}, not {want}")
    if is_own:
        entry = installer["AppsAndFeaturesEntries"][0]
        if entry.get("UpgradeCode") != "{" + own["UpgradeCode"] + "}":
            fail(f"{folder}: UpgradeCode {entry.get('UpgradeCode')}, tamblo's own is {{{own['UpgradeCode']}}}")
        if (entry.get("DisplayName"), entry.get("Publisher")) != (own["ProductName"], own["Manufacturer"]):
            fail(f"{folder}: Apps & features entry {entry.get('DisplayName')} by {entry.get('Publisher')}")
        if set(installer.get("Protocols", [])) != schemes:
            fail(f"{folder}: Protocols {installer.get('Protocols')}, the link schemes are {sorted(schemes)}")
for f in failures:
    print("FAIL: " + f)
if not failures:
    print("the winget templates of tamblo's own and of a vendor are complete, in the manifest naming")
sys.exit(1 if failures else 0)
