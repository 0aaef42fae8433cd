DSET ^sigma.bin
* written by hand
Undef -9.99e33 _FillValue

options	yrev zrev big_endian
XDEF 12 LINEAR 100 0.3125
ydef 10 Levels -10 -8 -6 -4
  -2 0 2.0 4 6 8
zdef 7 levels 0.995 0.98
0.96
0.93 0.89 0.84 0.78
tdef 1 LINEAR 12z25dec99 6HR
@ t String units K
vars 5
ps 0 99 ps field
T     07 99 t field
* not converted
RH 7 99 rh field
  Q    7 99 q field
U	7	99	u field
ENDVARS
