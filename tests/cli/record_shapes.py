"""The JSON and CSV records as a program reads them: parsed by Python's own json and csv, their shape checked.

Usage: record_shapes.py TOOL EXAMPLES
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

tool, examples = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*arguments):
    done = subprocess.run([tool, *arguments], capture_output=True)
    return done.stdout


def parse_csv(data):
    # Cells are the file's bytes: Latin-1 keeps each byte one character.
    return list(csv.reader(io.StringIO(data.decode("latin-1"), newline="")))


with tempfile.TemporaryDirectory() as work:
    os.chdir(work)
    listing = open(os.path.join(examples, "reader-form.pem"), "rb").read()
    # A field that fails, in a file whose block says what it should read.
    open("fail.pem", "wb").write(listing.replace(b"Version: 3 (0x2)", b"Version: ? (0x2)", 1))
    # A control byte in a value.
    open("esc.pem", "wb").write(listing.replace(b"CN=GG/Email", b"CN=\x1b[31mred\x07/Email", 1))
    # A listing the tool wrote, which reads right, and a file no request loads.
    subprocess.run([tool, "--listing", "-o", "right.pem", "fail.pem"], check=True)
    open("none.pem", "wb").write(b"not a listing\n")
    files = ["fail.pem", "esc.pem", "right.pem", "none.pem"]

    # Reading, JSON: every record and every field the same members.
    report = json.loads(run("--json", *files))
    check(report.get("format") == 2, "JSON: no format member")
    records = {record["file"]: record for record in report["files"]}
    for name, record in records.items():
        check(list(record) == ["file", "error", "differs", "fields"], f"JSON {name}: members {list(record)}")
        check(len(record["fields"]) == 14, f"JSON {name}: not every field")
        for field, member in record["fields"].items():
            check(list(member) == ["value", "error"], f"JSON {name} {field}: members {list(member)}")
            if member["error"] is not None:
                check(member["value"] is None, f"JSON {name} {field}: a value beside its error")
    check(records["fail.pem"]["fields"]["Version"]["error"], "JSON: the failed field has no reason")
    check(records["right.pem"]["fields"]["Version"]["value"] == 3, "JSON: Version not the number 3")
    check(type(records["right.pem"]["fields"]["Duration"]["value"]) is int, "JSON: Duration not a number")
    check(records["esc.pem"]["fields"]["CommonName"]["value"] == "\x1b[31mred\x07", "JSON: the control byte")
    differs = {name: record["differs"] for name, record in records.items()}
    check(differs == {"fail.pem": True, "esc.pem": True, "right.pem": False, "none.pem": None},
          f"JSON differs: {differs}")
    check(records["none.pem"]["error"] and all(f["error"] == records["none.pem"]["error"]
                                               for f in records["none.pem"]["fields"].values()),
          "JSON: a file no request loads gives each field its reason")

    # Reading, CSV: a header naming every column, each row as long.
    out = run("--csv", *files)
    rows = parse_csv(out)
    header = rows[0]
    check(header[:3] == ["file", "Version", "Version_error"] and header[-2:] == ["differs", "error"],
          f"CSV header {header}")
    check(all(len(row) == len(header) for row in rows), "CSV: rows of different lengths")
    table = {row[0]: dict(zip(header, row)) for row in rows[1:]}
    check(table["fail.pem"]["Version"] == "" and table["fail.pem"]["Version_error"] != "",
          "CSV: the failed field's value cell holds something, or its reason is missing")
    check(table["right.pem"]["Version"] == "3" and table["right.pem"]["Version_error"] == "", "CSV: Version")
    check(table["esc.pem"]["CommonName"] == "\x1b[31mred\x07", "CSV: the control byte's cell")
    check(b'"\x1b[31mred\x07"' in out, "CSV: a cell with a control byte is not quoted")
    check([table[name]["differs"] for name in files] == ["true", "true", "false", ""], "CSV differs")

    # Checking, JSON: numbers stay numbers, an error never stands as a value.
    report = json.loads(run("--check", "--json", *files))
    check(report.get("format") == 2, "check JSON: no format member")
    records = {record["file"]: record for record in report["files"]}
    for name, record in records.items():
        check(list(record) == ["file", "state", "differs", "error", "fields"], f"check JSON {name}: {list(record)}")
        for field, pair in record["fields"].items():
            for side in ("shown", "mended"):
                check(list(pair[side]) == ["value", "error"], f"check JSON {name} {field} {side}")
    version = records["fail.pem"]["fields"]["Version"]
    check(version["shown"]["value"] is None and version["shown"]["error"], "check JSON: the failed value")
    check(version["mended"]["value"] == 3, "check JSON: Version is not the number 3")
    check([records[name]["state"] for name in files] == ["wrong", "wrong", "right", "no_block"], "check states")

    # Checking, CSV: a row per differing field, every row as long as the header.
    rows = parse_csv(run("--check", "--csv", *files))
    header = rows[0]
    check(header == ["file", "state", "differs", "field", "shown", "shown_error", "mended", "mended_error", "error"],
          f"check CSV header {header}")
    check(all(len(row) == len(header) for row in rows), "check CSV: rows of different lengths")
    version = [dict(zip(header, row)) for row in rows if row[0] == "fail.pem" and row[3] == "Version"]
    check(len(version) == 1 and version[0]["shown"] == "" and version[0]["shown_error"] != ""
          and version[0]["mended"] == "3", f"check CSV: the Version row {version}")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
