dset ^hybrid.bin
title kaltrim test data
undef -9.99e+33
options yrev
xdef    16 linear    0.000000   22.500000
ydef     8 linear  -87.500000   25.000000
zdef     6 linear    1.000000    1.000000
tdef     1 linear 00Z01Jan2004 6hr
vars     5
PS    1 99 ps field
T     6 99 t field
Q     6 99 q field
U     6 99 u field
V     6 99 v field
endvars
