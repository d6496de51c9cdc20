"""What wixl cannot write into the package, as one SQL query a line for
msibuild (scripts/package runs them): read the identity lines of
package/identity.py on stdin.   Usage: tables.py <own: 1 or empty> <stage folder>

- HKMU: wixl writes the root as 4; Windows Installer reads -1.
- The custom actions that choose the context, the folder and the phone's
  settings, at the same places in both sequences: after AppSearch, before
  FindRelatedProducts (so that an upgrade finds the earlier installation of
  its context), before LaunchConditions and long before ExecuteAction.
- The refusals (an installation for the machine over one for this user, a
  folder with %), the settings file's lines, the components' conditions
  and the secure properties.
- The File table's versions, from the programs' version resources (wixl
  leaves them empty, and Windows Installer then treats the programs as
  unversioned files)."""
import os
import struct
import sys

own = sys.argv[1] == "1"
stage = sys.argv[2]


def file_version(path):
    """The file version of a program's VS_FIXEDFILEINFO, as a.b.c.d, or None."""
    data = open(path, "rb").read()
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
identity = dict(line.split("=", 1) for line in sys.stdin.read().splitlines() if "=" in line)
product = identity["ProductName"]


def q(text):
    return "'" + text.replace("'", "''") + "'"


# The SID of LocalSystem, as Windows Installer's UserSID gives it.
LOCAL_SYSTEM = "S-1-5-18"

queries = ["UPDATE Registry SET Root = -1 WHERE Root = 4"]
# The Capabilities' URLAssociations: the link types the package claims.
associations = "Software\\" + identity["AppKey"] + "\\Capabilities\\URLAssociations"
for scheme in identity["Schemes"].split():
    queries.append("INSERT INTO Registry (Registry, Root, `Key`, Name, Value, Component_) VALUES "
                   f"({q('UrlAssociation_' + scheme)}, -1, {q(associations)}, {q(scheme)}, {q(identity['ProgId'])}, "
                   "'Capabilities')")
# One product per version: a package of the same version (a rebuild, with a
# ProductCode of its own) replaces the installed one, as a higher one does.
# (The attributes are part of the Upgrade table's key: the row is written anew.)
# 513: migrate the features (1), and the maximum version is inclusive (512).
queries.append("DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'")
queries.append("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES "
               f"({q('{' + identity['UpgradeCode'] + '}')}, {q(identity['Version'])}, 513, 'WIX_UPGRADE_DETECTED')")
# wixl marks every custom action as not impersonated; only deferred ones may
# be (ICE68), and those get their flag by context below.
# (a property set, 51; a DLL whose return is ignored, 65).
for kind in (51, 65):
    queries.append(f"UPDATE CustomAction SET Type = {kind} WHERE Type = {kind + 2048}")
queries.append("UPDATE Component SET Condition = 'PHONEEXE' WHERE Component = 'PhoneSetting'")
queries.append("UPDATE Component SET Condition = 'PHONEEXE AND PHONEEXE<>DEFAULTPHONEEXE' "
               "WHERE Component = 'PhoneMemory'")
queries.append("UPDATE Component SET Condition = 'QUICKSTART' WHERE Component = 'QuickStartSetting'")

refuse_other_context = (f"{product} is installed for this user only, in [USERDIR]. Remove that installation first "
                        "(msiexec /x with the same package), then install it for every user.")
refuse_percent = (f"The folder [INSTALLDIR] has a percent sign in its name: the shell would read it in the "
                  "command that opens the links. Choose a folder without one (INSTALLDIR).")
queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
               f"('RefuseOverUserInstallation', 19, '', {q(refuse_other_context)})")
queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
               f"('RefusePercentFolder', 19, '', {q(refuse_percent)})")
# ALLUSERS=2 Windows Installer turns into 1 or empty before the package's
# actions run; an installer that kept it, or made an installation for every
# user of one asked for this user (MSIINSTALLPERUSER=1), is refused.
refuse_all_users_2 = (f"{product} installs for this user (no ALLUSERS) or for every user (ALLUSERS=1); this "
                      "installer left ALLUSERS=[ALLUSERS] with MSIINSTALLPERUSER=[MSIINSTALLPERUSER]. Give "
                      "ALLUSERS=1 alone, or neither.")
queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
               f"('RefuseAllUsersChoice', 19, '', {q(refuse_all_users_2)})")
queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
               "('RememberInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')")
# Run as LocalSystem (a deployment tool's service), a per-user installation
# would be one for the SYSTEM profile, which no user has: it becomes one for
# the machine. Not at the maintenance of an earlier per-user installation of
# that profile, which stays where it is.
queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
               "('SystemInstallsForTheMachine', 51, 'ALLUSERS', '1')")

# (action, condition, sequence) in both sequences; AppSearch moves before them.
early = [
    ("RefuseAllUsersChoice", "ALLUSERS=2 OR (MSIINSTALLPERUSER=1 AND ALLUSERS=1)"),
    ("KeepMachineContext", "MACHINEDIR AND NOT USERDIR AND NOT ALLUSERS"),
    # Only at a removal or a repair: an installation for every user asked
    # for over this user's own is refused below, never made one for this user.
    ("KeepUserContext", "Installed AND USERDIR AND NOT MACHINEDIR AND ALLUSERS AND (REMOVE OR REINSTALL)"),
    ("SystemInstallsForTheMachine", f'UserSID="{LOCAL_SYSTEM}" AND NOT ALLUSERS AND NOT (Installed AND USERDIR)'),
    ("MachineFolderRemembered", "MACHINEDIR AND ALLUSERS=1 AND (Installed OR NOT INSTALLDIR)"),
    ("UserFolderRemembered", "USERDIR AND ALLUSERS<>1 AND (Installed OR NOT INSTALLDIR)"),
    ("PerUserFolder", "NOT INSTALLDIR AND ALLUSERS<>1"),
    ("PerMachineFolder", "NOT INSTALLDIR AND ALLUSERS=1"),
    ("MachinePhoneRemembered", "NOT PHONEEXE AND MACHINEPHONEEXE AND ALLUSERS=1"),
    ("UserPhoneRemembered", "NOT PHONEEXE AND USERPHONEEXE AND ALLUSERS<>1"),
    ("PackagePhone", "NOT PHONEEXE AND DEFAULTPHONEEXE"),
    ("MachineQuickStartRemembered", "NOT QUICKSTART AND MACHINEQUICKSTART AND ALLUSERS=1"),
    ("UserQuickStartRemembered", "NOT QUICKSTART AND USERQUICKSTART AND ALLUSERS<>1"),
    # An upgrade, or the same package again, for every user over this user's
    # installation (which would go on serving this user alone).
    ("RefuseOverUserInstallation", "NOT REMOVE AND NOT REINSTALL AND ALLUSERS=1 AND USERDIR AND NOT MACHINEDIR"),
    ("RefusePercentFolder", 'NOT Installed AND INSTALLDIR >< "%"'),
]
# AppSearch at 5, they at 6 and on: each number once, below FindRelatedProducts (25; ICE82).
assert 6 + len(early) <= 25
for table in ("InstallExecuteSequence", "InstallUISequence"):
    queries.append(f"UPDATE {table} SET Sequence = 5 WHERE Action = 'AppSearch'")
    for i, (action, condition) in enumerate(early):
        queries.append(f"INSERT INTO {table} (Action, Condition, Sequence) VALUES ({q(action)}, {q(condition)}, {6 + i})")
execute = [
    ("RememberInstallLocation", None, 1010),
    # Before InstallValidate counts the files in use.
    ("ClosePackagedPhone", 'PACKAGEDPHONE AND (REMOVE~="ALL" OR WIX_UPGRADE_DETECTED)', 1390),
    ("RemoveIniValues", None, 3100),
    ("WriteIniValues", None, 5100),
]
# The scheme keys are no components: custom actions write and remove them by
# the program's rule and its scheme list: their data after the costing; the
# removal, its rollback first, before RemoveRegistryValues (2600), while the
# package's own rows still stand; the writing, its rollback first, after
# WriteRegistryValues and the settings file (5100). A removal that an
# upgrade makes leaves the schemes to the new version, whose tamblo.exe
# they name. One set per context: per user impersonated, as the
# user whose classes they write; per machine not impersonated, as the
# installer's service, which may write HKEY_LOCAL_MACHINE also when a user
# elevated with another's credentials.
removing = 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE'
installing = 'NOT REMOVE~="ALL"'
DLL, DEFERRED, ROLLBACK, IGNORE, NO_IMPERSONATE = 1, 1024, 256, 64, 2048
# (job, entry of SchemeOwners.dll, extra type bits, condition, sequence)
jobs = [
    ("UndoRemoveSchemes", "InstallSchemes", ROLLBACK | IGNORE, removing, 2590),
    # A removal goes on past a scheme it could not take away (the action logs it).
    ("RemoveSchemes", "RemoveSchemes", IGNORE, removing, 2591),
    ("UndoInstallSchemes", "RemoveSchemes", ROLLBACK | IGNORE, installing, 5110),
    ("InstallSchemes", "InstallSchemes", 0, installing, 5111),
]
# The data names the folder and every name from the package's own
# properties, so that removal needs nothing from disk ([#TambloExe] is blank
# for a component being removed); the names' backslashes escaped as in the
# settings file's lines.
names = [identity[key] for key in ("AppName", "AppKey", "ProgId", "Manufacturer", "Description", "Schemes")]
data = "|".join(["[INSTALLDIR]", "[ALLUSERS]"] + [name.replace("\\", "[\\\\]") for name in names])
setter = 1011
for context, condition, bits in (("User", "ALLUSERS<>1", 0), ("Machine", "ALLUSERS=1", NO_IMPERSONATE)):
    for job, entry, extra, when, sequence in jobs:
        action = job + context
        queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
                       f"({q(action)}, {DLL | DEFERRED | extra | bits}, 'SchemeOwners', {q(entry)})")
        queries.append("INSERT INTO CustomAction (Action, Type, Source, Target) VALUES "
                       f"({q('Set' + action)}, 51, {q(action)}, {q(data)})")
        execute += [("Set" + action, f"{when} AND {condition}", setter),
                    (action, f"{when} AND {condition}", sequence + (0 if context == "User" else 5))]
        setter += 1
for action, condition, sequence in execute:
    if condition:
        queries.append("INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES "
                       f"({q(action)}, {q(condition)}, {sequence})")
    else:
        queries.append(f"INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ({q(action)}, {sequence})")

# The settings file beside tamblo.exe: the phone's name and quick start when
# given, the identity for tamblo's own registration in a vendor's package.
# Each component that writes a line also takes the file away at removal.
queries.append("CREATE TABLE `IniFile` (`IniFile` CHAR(72) NOT NULL, `FileName` CHAR(255) NOT NULL LOCALIZABLE, "
               "`DirProperty` CHAR(72), `Section` CHAR(96) NOT NULL LOCALIZABLE, `Key` CHAR(128) NOT NULL "
               "LOCALIZABLE, `Value` CHAR(255) NOT NULL LOCALIZABLE, `Action` SHORT NOT NULL, "
               "`Component_` CHAR(72) NOT NULL PRIMARY KEY `IniFile`)")
lines = [("PhoneExe", "COMMON", "ExeName", "[PHONEEXE]", "PhoneSetting"),
         ("QuickStart", "COMMON", "QuickStart", "[QUICKSTART]", "QuickStartSetting")]
if not own:
    for key, name in (("AppName", "AppName"), ("Description", "Description"), ("ProgId", "ProgId"),
                      ("AppKey", "AppKey"), ("Manufacturer", "Company")):
        # Windows Installer writes the file in the system's ANSI code page:
        # a letter past ASCII goes as &#<code>; (which tamblo reads back), so
        # that tamblo.exe /register meets the package's keys on any code page.
        value = "".join(c if ord(c) < 128 else f"&#{ord(c)};" for c in identity[key]).replace("\\", "[\\\\]")
        lines.append(("Registration" + name, "REGISTRATION", name, value, "Setup"))
    lines.append(("RegistrationSchemes", "REGISTRATION", "Schemes", identity["Schemes"], "Setup"))
for key, section, name, value, component in lines:
    queries.append("INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, "
                   f"`Action`, `Component_`) VALUES ({q(key)}, 'tamblo.ini', 'INSTALLDIR', {q(section)}, "
                   f"{q(name)}, {q(value)}, 0, {q(component)})")
for component in sorted(set(line[4] for line in lines)):
    queries.append("INSERT INTO RemoveFile (FileKey, Component_, FileName, DirProperty, InstallMode) VALUES "
                   f"({q('Settings' + component)}, {q(component)}, 'tamblo.ini', 'INSTALLDIR', 2)")

for key, name in (("TambloExe", "tamblo.exe"), ("PhoneExe", "phone.exe")):
    path = os.path.join(stage, name)
    version = os.path.exists(path) and file_version(path)
    if os.path.exists(path) and not version:
        print("package: warning: the phone has no version resource: Windows Installer treats it as an "
              "unversioned file (give the phone a version resource)", file=sys.stderr)
    if version:
        queries.append(f"UPDATE File SET Version = {q(version)}, Language = '0' WHERE File = {q(key)}")
        # A versioned file is compared by its version, never by a hash (ICE60).
        queries.append(f"DELETE FROM MsiFileHash WHERE File_ = {q(key)}")

secure = ["INSTALLDIR", "PHONEEXE", "QUICKSTART", "MACHINEDIR", "USERDIR", "MACHINEPHONEEXE", "USERPHONEEXE",
          "MACHINEQUICKSTART", "USERQUICKSTART"]
queries.append("UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;" + ";".join(secure) +
               "' WHERE Property = 'SecureCustomProperties'")
print("\n".join(queries))
