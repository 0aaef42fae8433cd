#!/usr/bin/env bash
# Runs the programs of the suite on the committed fixtures and prints one
# checksum line per thing a run leaves behind: its standard output, standard
# error, exit status and every file it wrote. The committed lists
# outputs-FAMILY.sha256 hold these lines, one list per program family; the
# tests compare a fresh run of each family with its list, side by side, so
# any change in a byte a program writes shows up.
#
#   program_outputs.sh BIN_DIR FIXTURES_DIR [EXAMPLES_DIR [FAMILY]]
#
# FAMILY (regional, global, native, multicentre or nongrib) runs only the
# cases of that family's programs; without it every case runs. Runs are
# numbered through the whole list whichever family is asked for, so a
# family's lines are exactly the whole list's lines of its cases. The lists
# are made with
#   for f in regional global native multicentre nongrib; do
#     bash tests/golden/program_outputs.sh build/bin tests/fixtures examples $f > tests/golden/outputs-$f.sha256
#   done
set -euo pipefail
bin=$(cd "$1" && pwd)
fixtures=$(cd "$2" && pwd)
examples=$(cd "${3:-$(dirname "$0")/../../examples}" && pwd)
only=${4:-}
case $only in
  ""|regional|global|native|multicentre|nongrib) ;;
  *) echo "program_outputs.sh: unknown family: $only (regional, global, native, multicentre or nongrib)" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The family of each program; a program not named here stops the script.
family_of() {
  case $1 in
    sendrix|tovarne|pelvara|tamblor|rastolm|obrenta|quorlin|ulmerak|vestrop|lumbrec|nurtell) family=regional ;;
    fendrak|fendrak1|fendrak1_gdas|gorlast|harvine|istroma) family=global ;;
    brivant|colmera|elvorin) family=native ;;
    dastrin) family=multicentre ;;
    kaltrim|jolvent|jolvent2|morvast) family=nongrib ;;
    *) echo "program_outputs.sh: no family for program $1" >&2; exit 2 ;;
  esac
}

# Whether a case belongs to the family asked for (every case without one).
declare -A case_family
wanted() { [ -z "$only" ] || [ "${case_family[$1]}" = "$only" ]; }

# run CASE PROGRAM ARGS... : one run in the case's folder (made on first use);
# fixture names are copied in and given by their plain names, so no path of
# this machine reaches what the program prints. A run of another family than
# the one asked for is only counted.
step=0
run() {
  local name=$1 program=$2; shift 2
  local family
  family_of "$program"
  case_family[$name]=$family
  step=$((step + 1))
  wanted "$name" || return 0
  local dir=$work/$name
  mkdir -p "$dir"
  local arg
  for arg in "$@"; do
    local file=${arg#-?}
    for source in "$fixtures/regional/$file" "$fixtures/kaltrim/$file" "$fixtures/grib/$file" "$fixtures/morvast/$file" \
                  "$fixtures/global/$file" "$fixtures/native/$file" \
                  "$examples/$file" "$fixtures/multicentre/$file"; do
      if [ -f "$source" ] && [ ! -e "$dir/$file" ]; then cp "$source" "$dir/$file"; fi
    done
  done
  local status=0
  (cd "$dir" && "$bin/$program" "$@" > "$work/out" 2> "$work/err" < /dev/null) || status=$?
  printf '%s  %s/%d.stdout\n' "$(sha256sum < "$work/out" | cut -d' ' -f1)" "$name" "$step"
  printf '%s  %s/%d.stderr\n' "$(sha256sum < "$work/err" | cut -d' ' -f1)" "$name" "$step"
  printf 'status %s  %s/%d\n' "$status" "$name" "$step"
}

# folder CASE FIXTURE_FOLDER: copies a fixture folder into the case's folder as "data".
folder() {
  mkdir -p "$work/$1"
  cp -r "$fixtures/$2" "$work/$1/data"
}

# finish CASE: the files the case's runs wrote (inputs left out).
finish() {
  wanted "$1" || return 0
  local dir=$work/$1
  local file
  for file in $(cd "$dir" && ls | sort); do
    case $file in *.grib1|*.grib2|*.ctl|*.bin|*.ab|*.fix|data) continue ;; esac
    printf '%s  %s/%s\n' "$(sha256sum < "$dir/$file" | cut -d' ' -f1)" "$1" "$file"
  done
}

for program in sendrix tovarne pelvara tamblor rastolm obrenta quorlin ulmerak vestrop lumbrec nurtell; do
  run usage-$program $program; finish usage-$program
  run missing-$program $program absent.grib1; finish missing-$program
done

run sendrix sendrix eta_main.grib1; finish sendrix
run tovarne tovarne nam_main.grib1; finish tovarne
run tovarne-two tovarne nam_main.grib1 nam_second.grib1; finish tovarne-two
run tovarne-reuse tovarne nam_main.grib1; run tovarne-reuse tovarne nam_second.grib1; finish tovarne-reuse
run tovarne-other-grid tovarne nam_main.grib1 nam_other_grid.grib1; finish tovarne-other-grid
run tovarne-next-day tovarne nam_main.grib1 nam_next_day.grib1; finish tovarne-next-day
run tovarne-wide tovarne nam_wide.grib1; finish tovarne-wide
run tovarne-polar tovarne nam_polar.grib1; finish tovarne-polar
run tovarne-sample tovarne nam_sample.grib1; finish tovarne-sample
run pelvara pelvara mm5_main.grib1; finish pelvara
run pelvara-big pelvara mm5_big.grib1; finish pelvara-big
run tamblor tamblor mm5_main.grib1; finish tamblor
run tamblor-343 tamblor mm5_343.grib1; finish tamblor-343
run rastolm rastolm mm5_main.grib1; finish rastolm
run rastolm-193 rastolm mm5_193.grib1; finish rastolm-193
run obrenta obrenta rsm_pressure.grib1; finish obrenta
run obrenta-south obrenta rsm_south.grib1 rsm_pressure.grib1; finish obrenta-south
run obrenta-lambert obrenta rsm_lambert.grib1; finish obrenta-lambert
run quorlin quorlin rsm_sigma.grib1; finish quorlin
run quorlin-big quorlin rsm_big.grib1; finish quorlin-big
run ulmerak ulmerak rap_main.grib1; finish ulmerak
run ulmerak-pairs ulmerak rap_convective_only.grib1 rap_large_only.grib1; finish ulmerak-pairs
run vestrop vestrop rap_main.grib1 rap_reversed.grib1; finish vestrop
run vestrop-large vestrop rap_large_only.grib1; finish vestrop-large
for f in lumbrec_frame lumbrec_south lumbrec_centre lumbrec_narrow lumbrec_right lumbrec_rows lumbrec_strip eta_main; do
  run lumbrec-$f lumbrec $f.grib1; finish lumbrec-$f
done
for f in nurtell_lambert nurtell_mercator nurtell_north nurtell_south; do
  run nurtell-$f nurtell $f.grib1; finish nurtell-$f
  run nurtell-p-$f nurtell -p $f.grib1; finish nurtell-p-$f
done

run kaltrim-sigma kaltrim -isigma.ctl -bsigma.bin -k5 -mSIGM -osigma.pkd; finish kaltrim-sigma
run kaltrim-hybrid kaltrim -ihybrid.ctl -bhybrid.bin -k6 -chybrid.ab; finish kaltrim-hybrid
run kaltrim-reuse kaltrim -isigma.ctl -bsigma.bin -k5; run kaltrim-reuse kaltrim -isigma.ctl -bsigma.bin -k2
finish kaltrim-reuse
run kaltrim-gdas kaltrim -igdas40.ctl -bgdas40.bin; finish kaltrim-gdas
run kaltrim-missing kaltrim -isigma.ctl; finish kaltrim-missing
run kaltrim-k8 kaltrim -isigma.ctl -bsigma.bin -k8; finish kaltrim-k8
run kaltrim-k0 kaltrim -isigma.ctl -bsigma.bin -k0; finish kaltrim-k0

for program in jolvent jolvent2; do
  run usage-$program $program; finish usage-$program
done
folder jolvent jolvent/current; run jolvent jolvent data/ 2004072312 2 10; finish jolvent
folder jolvent-grid5 jolvent/current; run jolvent-grid5 jolvent data/ 2004072312 5 10; finish jolvent-grid5
folder jolvent2 jolvent/previous; run jolvent2 jolvent2 data/ 2004072312 2 11; finish jolvent2
run morvast morvast -imeds.bin -tmeds.fix; finish morvast
run morvast-tall morvast -itall.bin -tmeds.fix; finish morvast-tall
run morvast-missing morvast -iabsent.bin; finish morvast-missing

run usage-fendrak fendrak; finish usage-fendrak
run fendrak fendrak -igfs_fields.grib1; finish fendrak
run fendrak-winds-lambert fendrak -igfs_winds.grib1 -x-100 -y45 -n41; finish fendrak-winds-lambert
run fendrak-winds-polar fendrak -igfs_winds.grib1 -g1; finish fendrak-winds-polar
run fendrak-global fendrak -igfs_fields.grib1 -g3; finish fendrak-global
run fendrak-select fendrak -igfs_select.grib1 -y10 -n21; finish fendrak-select
run fendrak-n10 fendrak -igfs_fields.grib1 -n10; finish fendrak-n10

run usage-brivant brivant; finish usage-brivant
run brivant brivant -iegrid_fh03.grib1 -g0,0,0,0; run brivant brivant -iegrid_fh06.grib1 -g0,0,0,0
run brivant brivant -iegrid_fh09.grib1 -g0,0,0,0; finish brivant
run brivant-area brivant -iegrid_fh03.grib1 -v3; finish brivant-area
run brivant-two brivant -iegrid_fh03.grib1 -segrid_fh06.grib1 -g0,0,0,0 -v2 -x2; finish brivant-two
run brivant-bitmap brivant -iegrid_bitmap.grib1 -g0,0,0,0 -v4; finish brivant-bitmap
run brivant-205 brivant -iegrid_205.grib1; finish brivant-205

for program in fendrak1 fendrak1_gdas gorlast harvine istroma; do
  run usage-$program $program; finish usage-$program
done
run fendrak1 fendrak1 -igfs1_fields.grib1 -y40 -x0 -n21; finish fendrak1
run fendrak1-polar fendrak1 -igfs1_fields.grib1 -g1; finish fendrak1-polar
run fendrak1-global fendrak1 -igfs1_fields.grib1 -g3; finish fendrak1-global
run fendrak1-coarse fendrak1 -igfs_fields.grib1; finish fendrak1-coarse
run gdas fendrak1_gdas -igdas1_fields.grib1 -y55 -x150.5 -n25; finish gdas
run gdas-polar fendrak1_gdas -igdas1_fields.grib1 -g1; finish gdas-polar
run gdas-global fendrak1_gdas -igdas1_fields.grib1 -g3; finish gdas-global
run gdas-nothing-valid fendrak1_gdas -igdas1_nothing_valid.grib1 -n15; finish gdas-nothing-valid
run gorlast gorlast -igfs1_fields.grib1 -z0 -y-10 -x200 -n15; finish gorlast
run gorlast-polar gorlast -igfs1_fields.grib1 -g2; finish gorlast-polar
run gorlast-coarse gorlast -igfs_fields.grib1; finish gorlast-coarse
run harvine harvine gfs_fields.grib1 45 -100; finish harvine
run harvine-reuse harvine gfs_fields.grib1 45 -100; run harvine-reuse harvine ncr_select.grib1 45 -100
finish harvine-reuse
run harvine-default harvine ncr_select.grib1; finish harvine-default
run harvine-two-arguments harvine gfs_fields.grib1 45; finish harvine-two-arguments
run missing-harvine harvine absent.grib1; finish missing-harvine
run istroma istroma gfs1_fields.grib1; finish istroma
run istroma-60 istroma gfs1_fields.grib1 60 -100; finish istroma-60
run istroma-coarse istroma gfs_fields.grib1 45 10; finish istroma-coarse
run usage-colmera colmera; finish usage-colmera
run colmera colmera -ibgrid_fh03.grib1 -g0,0,0,0; run colmera colmera -ibgrid_fh06.grib1 -g0,0,0,0
run colmera colmera -ibgrid_fh09.grib1 -g0,0,0,0; finish colmera
run colmera-area colmera -ibgrid_fh03.grib1 -g46,-95.5,48.5,-92 -v2 -pp; finish colmera-area
run colmera-1h colmera -ibgrid_1h.grib1 -g0,0,0,0 -a1 -v3 -x2; finish colmera-1h
mkdir -p "$work/colmera-profile" && cp "$fixtures/native/nmmprofile_symmetric.txt" "$work/colmera-profile/nmmprofile.txt"
run colmera-profile colmera -ibgrid_fh03.grib1 -g0,0,0,0 -v1; finish colmera-profile
run colmera-203 colmera -ibgrid_203.grib1; finish colmera-203
run usage-elvorin elvorin; finish usage-elvorin
run elvorin elvorin egrid8_fh06.grib1; finish elvorin
run elvorin-two elvorin egrid8_fh06.grib1 egrid8_fh06.grib1; run elvorin-two elvorin egrid8_fh06.grib1
finish elvorin-two
run elvorin-resolution elvorin bgrid_203.grib1; finish elvorin-resolution

run usage-dastrin dastrin; finish usage-dastrin
run dastrin dastrin -iperiods_primary.grib1 -speriods_extra.grib1 -cperiods_constant.grib1 -p0; finish dastrin
run dastrin-lambert dastrin -iperiods_primary.grib1 -g0 -y45 -x10 -d300 -n20:15; finish dastrin-lambert
run dastrin-q1 dastrin -iperiods_primary.grib1 -g2 -d600 -n15 -t3
run dastrin-q1 dastrin -iperiods_primary.grib1 -g2 -d600 -n15 -q1; finish dastrin-q1
run dastrin-polar dastrin -iuniform_winds.grib1 -g1 -n21 -d500; finish dastrin-polar
run dastrin-paired dastrin -ipaired_winds.grib1 -g1 -n21 -d500; finish dastrin-paired
run dastrin-ukmo dastrin -iukmo_momentum.grib1 -g0 -y40 -x25 -d200 -n12:10; finish dastrin-ukmo
run dastrin-extract dastrin -icut_north_south.grib1 -g4 -y40 -x22 -n12:9; finish dastrin-extract
run dastrin-hybrid dastrin -iecmwf_hybrid.grib1 -k4; finish dastrin-hybrid
run dastrin-bitmap dastrin -ibitmap_field.grib1 -g0 -y20 -x115 -d200 -n11; finish dastrin-bitmap
run dastrin-levels dastrin -ilevel_lines.grib1; finish dastrin-levels
run dastrin-missing dastrin -iperiods_primary.grib1 -sabsent.grib1; finish dastrin-missing
run dastrin-nothing dastrin -iall_missing.grib1; finish dastrin-nothing
run dastrin-103 dastrin -ibad_data.grib1; finish dastrin-103
run dastrin-104 dastrin -iarea_north_south.grib1 -g1; finish dastrin-104
run dastrin-105 dastrin -iukmo_unpaired.grib1 -g0 -y40 -x25 -d200 -n12:10; finish dastrin-105
