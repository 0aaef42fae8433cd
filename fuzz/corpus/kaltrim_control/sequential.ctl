dset ^seq.bin
undef 1e20
options sequential byteswapped 365_day_calendar template
fileheader 16
theader 12
xyheader 8
xytrailer 4
xdef 16 levels 0 22.5 45 67.5 90 112.5 135 157.5 180 202.5 225 247.5 270 292.5 315 337.5
ydef 8 linear -87.5 25
zdef 6 linear 1 1
tdef 1 linear 06:30Z29feb2000 1mn
vars 2
PS 1 99 surface pressure
T 6 -1 temperature
endvars
