#!/usr/bin/env python3
"""The exports read back by another language's own readers.

An Ardo log from nuvsim (a full one, and a short one with an odd last byte) is
exported by kv318com; Python's csv module reads the CSV and every cell is
compared with the signed 16-bit little-endian sample at its place in the log.
A text file in code page 1250 with CR LF is exported and compared with Python's
own decoding of it. Exporting again replaces the earlier export.

    export_readback.py KV318COM NUVSIM
"""
import csv
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

CHANNELS = [("VOL", 0, 32768), ("CO2", 32768, 32768), ("O2", 65536, 32768),
            ("EKG", 131072, 409600 - 131072)]


def fail(message):
    print(f"export read-back: {message}", file=sys.stderr)
    sys.exit(1)


def export(kv318com, env, *names):
    done = subprocess.run([kv318com, "export", *names], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"kv318com export {' '.join(names)}: {done.returncode} {done.stderr}")
    return done.stdout


def expected_cells(log, channel, index):
    _, start, extent = channel
    byte = start + 2 * index
    if 2 * index + 1 >= extent or byte + 1 >= len(log):
        return ""
    return str(struct.unpack_from("<h", log, byte)[0])


def check_csv(log, csv_path):
    with open(csv_path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["sample"] + [name for name, _, _ in CHANNELS]:
        fail(f"{csv_path}: header {rows[0]}")
    counts = [max(0, min(extent, len(log) - start)) // 2 for _, start, extent in CHANNELS]
    if len(rows) - 1 != max(counts):
        fail(f"{csv_path}: {len(rows) - 1} rows for {max(counts)} samples")
    seen = [0] * len(CHANNELS)
    for number, row in enumerate(rows[1:]):
        if len(row) != 5 or row[0] != str(number):
            fail(f"{csv_path}: row {number} is {row}")
        for c, channel in enumerate(CHANNELS):
            want = expected_cells(log, channel, number)
            if row[c + 1] != want:
                fail(f"{csv_path}: row {number} {channel[0]} is '{row[c + 1]}', the log holds '{want}'")
            seen[c] += row[c + 1] != ""
    if seen != counts:
        fail(f"{csv_path}: samples per channel {seen}, the log holds {counts}")
    return seen


def main():
    kv318com, nuvsim = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="nuv-export-") as scratch:
        data = pathlib.Path(scratch, "nuv")
        data.mkdir()
        env = dict(os.environ, NUV_DATA_DIR=str(data), NUV_INI=str(pathlib.Path(scratch, "k.ini")))

        for name, size in (("ARDO000W.LOG", 409600), ("ARDO001W.LOG", 70001)):
            subprocess.run([nuvsim, f"ardo?bytes={size}", "--stream-out", str(data / name)],
                           check=True)
            log = (data / name).read_bytes()
            export(kv318com, env, name)
            seen = check_csv(log, data / "export" / (name[:-4] + ".csv"))
            print(f"{name}: {len(log)} bytes, samples VOL/CO2/O2/EKG {seen}, every value equal")

        # Again after the log changed: the export is replaced, nothing else is left.
        log = bytearray((data / "ARDO001W.LOG").read_bytes())
        struct.pack_into("<h", log, 2, -32768)
        (data / "ARDO001W.LOG").write_bytes(log)
        export(kv318com, env, "ardo001w.log")
        check_csv(bytes(log), data / "export" / "ARDO001W.csv")
        left = sorted(p.name for p in (data / "export").iterdir())
        if left != ["ARDO000W.csv", "ARDO001W.csv"]:
            fail(f"the export folder holds {left}")

        text = ("Badanie nr 0001\r\nPacjent: \u017b\u00d3\u0141TA \u0106MA\r\n"
                "Wynik:\t\u0105\u0119\u015b\u017a\u0144 100%\r\nkoniec\r").encode("cp1250")
        (data / "MINI000W.TXT").write_bytes(text)
        pathlib.Path(scratch, "out").mkdir()
        export(kv318com, env, "--out", str(pathlib.Path(scratch, "out")), "MINI000W.TXT")
        copy = pathlib.Path(scratch, "out", "MINI000W.utf8.txt").read_bytes()
        if copy != text.decode("cp1250").replace("\r\n", "\n").encode("utf-8"):
            fail(f"the UTF-8 copy is {copy!r}")
        print("MINI000W.TXT: the UTF-8 copy equals Python's own decoding, LF line ends")


main()
