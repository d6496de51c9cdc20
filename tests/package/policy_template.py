"""The policy template (package/policy/tamblo.admx and en-US/tamblo.adml):
both are well-formed XML of the policy definitions' namespace; every policy
writes the key and a value that tamblo reads, in the context that reads it
(the table below, in the words of docs/packaging.md); every string and
presentation the ADMX names is in the ADML, and each presentation shows
the elements of its policy.   Usage: policy_template.py (exit 1 on a failure)"""
import os
import re
import sys
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NS = "{http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions}"
# policy: (class, key, value name) as tamblo reads them.
READ = {
    "PhoneProgram": ("Both", r"Software\Policies\tamblo", "ExeName"),
    "QuickStart": ("Both", r"Software\Policies\tamblo", "QuickStart"),
    "TraceFile": ("Machine", r"Software\Policies\tamblo", "TraceFile"),
}
# Where the program reads each value by its name (the key in the same file
# for the settings of COMMON: the settings' reader asks the policy first).
SOURCES = {"ExeName": "tools/CommonTools_win.cpp", "QuickStart": "driver/Delivery_win.cpp",
           "TraceFile": "trace/Trace_win.cpp"}
failures = []
fail = failures.append

try:
    admx = ET.parse(os.path.join(ROOT, "package/policy/tamblo.admx")).getroot()
    adml = ET.parse(os.path.join(ROOT, "package/policy/en-US/tamblo.adml")).getroot()
except ET.ParseError as e:
    print(f"FAIL: not well-formed XML: {e}")
    sys.exit(1)
if admx.tag != NS + "policyDefinitions" or adml.tag != NS + "policyDefinitionResources":
    fail(f"the root elements are {admx.tag} and {adml.tag}")

found = {}
for policy in admx.iter(NS + "policy"):
    name = policy.get("name")
    values = [policy.get("valueName")] if policy.get("valueName") else []
    values += [e.get("valueName") for e in policy.iter() if e is not policy and e.get("valueName")]
    found[name] = (policy.get("class"), policy.get("key"), values)
    if name not in READ:
        fail(f"the policy {name} writes {policy.get('key')}\\{values}, which tamblo does not read")
        continue
    cls, key, value = READ[name]
    if (policy.get("class"), policy.get("key"), values) != (cls, key, [value]):
        fail(f"the policy {name} writes {policy.get('class')} {policy.get('key')}\\{values}, tamblo reads "
             f"{cls} {key}\\{value}")
    if policy.find(NS + "parentCategory") is None or policy.find(NS + "supportedOn") is None:
        fail(f"the policy {name} has no category or no supportedOn")
for name in sorted(set(READ) - set(found)):
    fail(f"no policy {name} for {READ[name][2]}")
code = {v: open(os.path.join(ROOT, f), encoding="utf-8").read() for v, f in SOURCES.items()}
if "Software\\\\Policies\\\\tamblo" not in code["ExeName"]:
    fail(f"{SOURCES['ExeName']} does not read Software\\Policies\\tamblo")
for value, text in code.items():
    if f'"{value}"' not in text:
        fail(f"{SOURCES[value]} reads no value {value}")

text = open(os.path.join(ROOT, "package/policy/tamblo.admx"), encoding="utf-8").read()
strings = {s.get("id"): s.text for s in adml.iter(NS + "string")}
presentations = {p.get("id"): p for p in adml.iter(NS + "presentation")}
for used in sorted(set(re.findall(r"\$\(string\.([^)]+)\)", text))):
    if not (strings.get(used) or "").strip():
        fail(f"the ADML has no string {used}")
for used in sorted(set(re.findall(r"\$\(presentation\.([^)]+)\)", text))):
    if used not in presentations:
        fail(f"the ADML has no presentation {used}")
for policy in admx.iter(NS + "policy"):
    ids = sorted(e.get("id") for e in policy.iter() if e is not policy and e.get("id"))
    shown = policy.get("presentation", "")[len("$(presentation."):-1]
    refs = sorted(e.get("refId") for e in presentations[shown].iter() if e.get("refId")) if shown in presentations else []
    if ids != refs:
        fail(f"the policy {policy.get('name')} has the elements {ids}, its presentation shows {refs}")

for f in failures:
    print(f"FAIL: {f}")
if not failures:
    print(f"the policy template's {len(found)} policies write what tamblo reads; the ADML has their texts")
sys.exit(1 if failures else 0)
