dset ^x.bin
undef -9.99e33
pdef 12 10 lcc 30 -100 1 1 30 60 -100 30000 30000
options cray_32bit_ieee
xdef 12 linear 100 0.3125
ydef 94 gausT62
zdef 3 levels 1000 850 700
tdef 1 linear 24Z31Apr1899 6hr
vars 1
T=>t 3 -1,40,1 t
endvars
