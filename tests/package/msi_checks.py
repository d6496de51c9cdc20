"""Checks of built packages that wixl does not make (it runs no validation):
the tables as msiinfo exports them, against what Windows Installer's ICE
rules and the package's own design need.
   Usage: msi_checks.py <package.msi>...   (exit 1 on any failure)

- UI sequence: every custom action before ExecuteAction, so that a full-UI
  installation has the same properties (context, folder, phone) as a silent
  one; the execute sequence sets the same properties in the same order.
- Execute sequence: the actions that choose ALLUSERS before
  FindRelatedProducts (an upgrade looks for the earlier installation in
  that context); every action that sets INSTALLDIR or a property of a
  component's condition before CostFinalize; ClosePackagedPhone before
  InstallValidate; deferred actions between InstallInitialize and
  InstallFinalize, immediate ones outside.
- Secure public properties: every property of AppSearch, every public one
  that a UI-sequence action sets, and those an administrator gives
  (INSTALLDIR, PHONEEXE, QUICKSTART) are in SecureCustomProperties.
- Component GUIDs: unique within a package, and none shared by two packages
  of different UpgradeCodes (two vendors' packages install side by side).
- File table: tamblo.exe has its version, and so has every other program
  with a version resource (one without is noted); MsiFileHash has no row
  of a versioned file.
- Custom action types (ICE68): no immediate action is marked not
  impersonated; the deferred actions of the per-machine context are (they
  write HKEY_LOCAL_MACHINE as the installer's service), those of the
  per-user context are not (they write the user's classes); the removal of
  the schemes ignores its return (a scheme it could not take away never
  keeps the product from going).
- Removal needs nothing from disk: the data of every scheme action names
  the folder, the context and the package's names from its own properties
  and texts, never a file ([#file], which Windows Installer leaves blank for
  a component being removed).
- One product per version: the Upgrade row that upgrades reaches up to the
  package's own version inclusive, the one that refuses downgrades starts
  above it.
- ICE69: a registry value that names a file ([#file], [!file]) or a
  component ([$component]) is in that file's component.
- ICE82: every sequence number once in each sequence table, so that the
  order of the actions is the package's, not the installer's choice.
- ICE38/ICE91: no component's directory is a profile folder or below one in
  the Directory table (the per-user folder is chosen at install time by the
  context, so neither rule applies to a directory of the table)."""
import re
import subprocess
import sys

ADMIN_PROPERTIES = ["INSTALLDIR", "PHONEEXE", "QUICKSTART"]


def table(msi, name):
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, text=True).stdout
    rows = [line.split("\t") for line in out.splitlines()[3:] if line]
    return rows


def check(msi):
    failures = []
    fail = failures.append
    actions = {r[0]: (int(r[1]), r[2], r[3]) for r in table(msi, "CustomAction")}
    ui = {r[0]: (int(r[2]), r[1]) for r in table(msi, "InstallUISequence")}
    ex = {r[0]: (int(r[2]), r[1]) for r in table(msi, "InstallExecuteSequence")}
    props = {r[0]: r[1] for r in table(msi, "Property")}

    for name, sequence in (("InstallUISequence", ui), ("InstallExecuteSequence", ex)):
        at = {}
        for a, (s, _) in sequence.items():
            at.setdefault(s, []).append(a)
        for s, names in sorted(at.items()):
            if len(names) > 1:
                fail(f"ICE82: {name}: {', '.join(sorted(names))} share the sequence number {s}")

    execute_action = ui.get("ExecuteAction", (10**6,))[0]
    for a, (seq, _) in sorted(ui.items()):
        if a in actions and seq >= execute_action:
            fail(f"InstallUISequence: {a} at {seq}, after ExecuteAction ({execute_action})")
    # The property-setting actions run in the same order in both sequences.
    setters = [a for a, (t, _, _) in actions.items() if t & 0x3F == 51]
    ui_order = [a for a in sorted(ui, key=lambda a: ui[a][0]) if a in setters]
    ex_order = [a for a in sorted(ex, key=lambda a: ex[a][0]) if a in setters and a in ui]
    if ui_order != ex_order:
        fail(f"the actions that set properties run in another order in the UI sequence ({', '.join(ui_order)}) "
             f"than in the execute sequence ({', '.join(ex_order)})")
    for a in ui_order:
        if a not in ex:
            fail(f"{a} is in the UI sequence only: a silent installation does without it")

    conditions = " ".join(r[4] for r in table(msi, "Component"))
    condition_props = set(re.findall(r"[A-Z_][A-Z0-9_]+", conditions)) - {"AND", "OR", "NOT"}
    seq = lambda name: ex.get(name, (None,))[0]
    for a, (t, source, target) in sorted(actions.items()):
        if a not in ex:
            continue
        s = ex[a][0]
        deferred = bool(t & 0x400)
        if deferred and not seq("InstallInitialize") < s < seq("InstallFinalize"):
            fail(f"InstallExecuteSequence: the deferred {a} at {s}, outside InstallInitialize..InstallFinalize")
        if not deferred and seq("InstallInitialize") < s < seq("InstallFinalize"):
            fail(f"InstallExecuteSequence: the immediate {a} at {s}, inside InstallInitialize..InstallFinalize")
        if t & 0x3F == 51 and source == "ALLUSERS" and s >= seq("FindRelatedProducts"):
            fail(f"InstallExecuteSequence: {a} sets ALLUSERS at {s}, after FindRelatedProducts")
        if t & 0x3F == 51 and (source == "INSTALLDIR" or source in condition_props) and s >= seq("CostFinalize"):
            fail(f"InstallExecuteSequence: {a} sets {source} at {s}, after CostFinalize")
    if "ClosePackagedPhone" in ex and seq("ClosePackagedPhone") >= seq("InstallValidate"):
        fail("InstallExecuteSequence: ClosePackagedPhone after InstallValidate")

    secure = set(props.get("SecureCustomProperties", "").split(";"))
    wanted = set(r[0] for r in table(msi, "AppSearch")) | set(ADMIN_PROPERTIES)
    wanted |= {actions[a][1] for a in ui if a in actions and actions[a][0] & 0x3F == 51}
    for p in sorted(wanted):
        if p.isupper() and p != "ALLUSERS" and p not in secure:
            fail(f"SecureCustomProperties lacks {p}")

    guids = [r[1].upper() for r in table(msi, "Component")]
    for g in sorted(set(g for g in guids if guids.count(g) > 1)):
        fail(f"the component GUID {g} is in two components")

    files = table(msi, "File")
    for r in files:
        if r[0] == "TambloExe" and not r[4]:
            fail(f"File table: {r[2]} has no version")
        elif r[2].lower().endswith((".exe", ".dll")) and not r[4]:
            # A phone without a version resource (scripts/package warns of it).
            print(f"note: {msi.rsplit('/', 1)[-1]}: File table: {r[2]} has no version: its program has none")
    versioned = {r[0] for r in files if r[4]}
    for r in table(msi, "MsiFileHash"):
        if r[0] in versioned:
            fail(f"MsiFileHash: a row for the versioned {r[0]}")
    for a, (t, source, target) in sorted(actions.items()):
        deferred = bool(t & 0x400)
        if not deferred and t & 0x800:
            fail(f"ICE68: the immediate {a} (type {t}) is marked not impersonated")
        if not deferred or a not in ex:
            continue
        condition = ex[a][1]
        if "ALLUSERS=1" in condition and not t & 0x800:
            fail(f"the per-machine {a} (type {t}) runs impersonated: it would write HKEY_LOCAL_MACHINE as the user")
        if "ALLUSERS<>1" in condition and t & 0x800:
            fail(f"the per-user {a} (type {t}) runs not impersonated: it would write the service's classes")
        if source == "SchemeOwners" and target == "RemoveSchemes" and not t & 0x40:
            fail(f"{a} (type {t}) checks its return: a scheme it could not take away would keep the product")
        if source == "SchemeOwners":
            data = [d for x, (dt, d_src, d) in actions.items() if dt & 0x3F == 51 and d_src == a]
            fields = data[0].split("|") if data else []
            if len(fields) != 8 or fields[:2] != ["[INSTALLDIR]", "[ALLUSERS]"] or "[#" in data[0] or \
                    fields[2] != props.get("ProductName"):
                fail(f"the data of {a} is not the folder, the context and the package's names: {data}")
    if not any(s == "SchemeOwners" and t & 0x800 for t, s, _ in actions.values()):
        fail("no scheme action of the per-machine context")

    version = props.get("ProductVersion", "")
    upgrade = table(msi, "Upgrade")
    up = [r for r in upgrade if r[6] == "WIX_UPGRADE_DETECTED"]
    down = [r for r in upgrade if r[6] == "WIX_DOWNGRADE_DETECTED"]
    if not up or up[0][2] != version or not int(up[0][4]) & 0x200 or up[0][1]:
        fail(f"Upgrade: the upgrade row {up} does not reach up to {version} inclusive: a rebuild of this "
             "version would install beside the installed one")
    if not down or down[0][1] != version or int(down[0][4]) & 0x100:
        fail(f"Upgrade: the downgrade row {down} does not start above {version}")

    components = {r[0]: r for r in table(msi, "Component")}
    file_component = {r[0]: r[1] for r in files}
    for r in table(msi, "Registry"):
        value = r[4] if len(r) > 4 else ""
        for kind, name in re.findall(r"\[([#!$])([^\]]+)\]", value):
            owner = file_component.get(name) if kind in "#!" else name
            if owner != r[5]:
                fail(f"ICE69: the registry value {r[0]} ({r[2]}) names [{kind}{name}] of the component {owner}, "
                     f"not its own {r[5]}")
    profile = {"AppDataFolder", "LocalAppDataFolder", "PersonalFolder", "DesktopFolder", "StartMenuFolder",
               "ProgramMenuFolder", "StartupFolder", "FavoritesFolder", "SendToFolder", "TemplateFolder",
               "NetHoodFolder", "PrintHoodFolder", "RecentFolder", "MyPicturesFolder"}
    parents = {r[0]: r[1] for r in table(msi, "Directory")}
    for c, r in sorted(components.items()):
        d, chain = r[2], []
        while d and d not in chain:
            chain.append(d)
            d = parents.get(d)
        if profile & set(chain):
            fail(f"ICE38/ICE91: the component {c} is in the profile folder {sorted(profile & set(chain))[0]}")
    return failures, props.get("UpgradeCode", ""), set(guids)


def main(msis):
    total = 0
    owners = {}
    for msi in msis:
        failures, upgrade, guids = check(msi)
        for f in failures:
            print(f"FAIL: {msi.rsplit('/', 1)[-1]}: {f}")
        total += len(failures)
        for g in guids:
            owners.setdefault(g, set()).add((upgrade, msi.rsplit("/", 1)[-1]))
    for g, who in sorted(owners.items()):
        if len({u for u, _ in who}) > 1:
            print(f"FAIL: the component GUID {g} is in packages of different UpgradeCodes: "
                  + ", ".join(sorted(m for _, m in who)))
            total += 1
    if not total:
        print(f"the tables of {len(msis)} packages pass the checks")
    return 1 if total else 0


sys.exit(main(sys.argv[1:]))
