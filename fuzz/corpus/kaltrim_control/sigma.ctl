dset ^sigma.bin
title kaltrim test data
undef -9.99e+33
options yrev
xdef    12 linear  100.000000    0.312500
ydef    10 linear  -10.000000    2.000000
zdef     7 levels
    0.995000    0.980000    0.960000    0.930000    0.890000
    0.840000    0.780000
tdef     1 linear 12Z25Dec1999 6hr
vars     5
PS    0 99 ps field
T     7 99 t field
RH    7 99 rh field
Q     7 99 q field
U     7 99 u field
endvars
