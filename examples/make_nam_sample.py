#!/usr/bin/env python3
"""Writes examples/nam_sample.grib1 with eccodes (grib_filter on its GRIB1
sample): a 40 km Lambert grid of 40 by 30 points over the central United
States with a few smooth surface and pressure-level fields, all valid at
2009-01-02 00 UTC (initial time 2009-01-01 18 UTC, forecast hour 6).

    python3 examples/make_nam_sample.py
    mkdir -p /tmp/nam && cd /tmp/nam && <build>/bin/tovarne <repo>/examples/nam_sample.grib1
"""
import math
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = "/usr/share/eccodes/samples/GRIB1.tmpl"
NX, NY = 40, 30

GRID = f"""
set gridType = "lambert";
set Nx = {NX};
set Ny = {NY};
set latitudeOfFirstGridPointInDegrees = 25.0;
set longitudeOfFirstGridPointInDegrees = 255.0;
set LoVInDegrees = 265;
set DxInMetres = 40635;
set DyInMetres = 40635;
set Latin1InDegrees = 25;
set Latin2InDegrees = 25;
set jScansPositively = 1;
"""


def message(parameter, level_type, level, f, bits=12):
    values = [f(i / (NX - 1), j / (NY - 1)) for j in range(NY) for i in range(NX)]
    rules = [
        "set centre = 7;", "set table2Version = 2;", GRID,
        f"set indicatorOfParameter = {parameter};", f"set indicatorOfTypeOfLevel = {level_type};",
        f"set level = {level};", "set dataDate = 20090101;", "set dataTime = 1800;",
        "set unitOfTimeRange = 1;", "set P1 = 6;", "set P2 = 0;", "set timeRangeIndicator = 0;",
        f"set bitsPerValue = {bits};",
        "set values = {" + ", ".join(f"{v:.3f}" for v in values) + "};",
    ]
    with tempfile.TemporaryDirectory() as tmp:
        rule_file, out_file = os.path.join(tmp, "rules"), os.path.join(tmp, "out.grib1")
        with open(rule_file, "w") as fh:
            fh.write("\n".join(rules) + f'\nwrite "{out_file}";\n')
        subprocess.run(["grib_filter", rule_file, SAMPLE], check=True)
        with open(out_file, "rb") as fh:
            return fh.read()


def wave(x, y):
    return math.sin(2 * math.pi * x) * math.cos(math.pi * y)


messages = [
    message(2, 102, 0, lambda x, y: 101300 + 1200 * wave(x, y)),  # MSLP, Pa
    message(11, 105, 2, lambda x, y: 285 - 15 * y + 3 * wave(x, y)),  # T02M, K
    message(52, 105, 2, lambda x, y: 60 + 30 * wave(x + 0.25, y)),  # RH2M, %
    message(33, 105, 10, lambda x, y: 4 + 5 * math.cos(math.pi * y)),  # U10M, m/s
    message(34, 105, 10, lambda x, y: 3 * wave(x, y)),  # V10M, m/s
]
for pressure, height, temperature in ((850, 1500, 280), (500, 5600, 255), (250, 10500, 225)):
    messages += [
        message(7, 100, pressure, lambda x, y, h=height: h - 150 * y + 60 * wave(x, y), bits=14),  # HGTS, m
        message(11, 100, pressure, lambda x, y, t=temperature: t - 12 * y + 2 * wave(x, y)),  # TEMP, K
        message(33, 100, pressure, lambda x, y, p=pressure: 10 + 20 * (1000 - p) / 750 * math.cos(math.pi * y)),
        message(34, 100, pressure, lambda x, y: 6 * wave(x, y)),  # VWND, m/s
        message(52, 100, pressure, lambda x, y: 50 + 40 * wave(x + 0.5, y)),  # RELH, %
    ]

with open(os.path.join(HERE, "nam_sample.grib1"), "wb") as out:
    for m in messages:
        out.write(m)
