#!/usr/bin/env python3
"""Writes examples/nam_sample.grib1 with eccodes (grib_filter on its GRIB1
sample, through the fixture kit tests/fixtures/grib/make_grib1.py): a 40 km Lambert grid of 40 by 30 points over the central United
States with a few smooth surface and pressure-level fields, all valid at
2009-01-02 00 UTC (initial time 2009-01-01 18 UTC, forecast hour 6).

    python3 examples/make_nam_sample.py
    mkdir -p /tmp/nam && cd /tmp/nam && <build>/bin/tovarne <repo>/examples/nam_sample.grib1
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures", "grib"))
from make_grib1 import message_bytes  # noqa: E402

NX, NY = 40, 30
GRID = dict(grid="lambert", ni=NX, nj=NY, lat1=25.0, lon1=255.0, lov=265, dx=40635, dy=40635, latin1=25, latin2=25)


def message(parameter, level_type, level, f, bits=12):
    # Values to three decimals.
    values = [float(f"{f(i / (NX - 1), j / (NY - 1)):.3f}") for j in range(NY) for i in range(NX)]
    return message_bytes(values, grid=GRID, bits=bits, process=None, param=parameter, level_type=level_type,
                         level=level, date="2009010118", p1=6, p2=0, tri=0)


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
