#!/usr/bin/env bash
# The Debian package, built as `make package` builds it, installed into a scratch root with
# dpkg -x, and its quorvane-batch run there on the installed example workbook: import,
# spline, export through the installed template, chart. python3-xlrd opens the export.
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
build="$1" version="$2"
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: no Debian packaging here"; exit 77; }
done
python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import xlrd' 2>/dev/null; then python="$p"; break; fi
done
[ -n "$python" ] || { echo "python3 with xlrd is missing"; exit 77; }

work="$(realpath "$(mktemp -d -t quorvane-package-test-XXXXXX)")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
debs=("$work"/pkg/*.deb)
deb="${debs[0]}"
[ "${#debs[@]}" -eq 1 ] && [ -f "$deb" ] || { echo "FAIL cpack made no single .deb"; ls "$work/pkg"; exit 1; }
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = quorvane ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "Version is $(dpkg-deb -f "$deb" Version)"
# Computed by dpkg-shlibdeps: the libraries the programs link, with their versions.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6printsupport6 libgsf-1-114 libsqlite3-0; do
  grep -qF ", $lib (>= " <<<", $depends" || fail "Depends lacks a versioned $lib"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/quorvane /usr/bin/quorvane-batch /usr/libexec/quorvane/quorvane-chart \
         /usr/share/quorvane/templates/Quorvane_Smoothed_Spline.xls \
         /usr/share/quorvane/templates/Quorvane_Smoothed_SplineP.xls \
         /usr/share/quorvane/templates/Quorvane_Smoothed_SplineM.xls \
         /usr/share/quorvane/templates/Quorvane_Smoothed_MovAv.xls \
         /usr/share/quorvane/examples/quorvane_example.xls \
         /usr/share/applications/org.quorvane.Quorvane.desktop \
         /usr/share/icons/hicolor/scalable/apps/quorvane.svg \
         /usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
         /usr/share/man/man1/quorvane.1.gz /usr/share/man/man1/quorvane-batch.1.gz \
         /usr/share/doc/quorvane/copyright; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done

root="$work/root"
dpkg -x "$deb" "$root" || { echo "FAIL dpkg -x"; exit 1; }
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" >"$work/as.log" 2>&1 \
  || { cat "$work/as.log"; fail "the installed metainfo does not validate"; }

batch="$root/usr/bin/quorvane-batch"
[ "$("$batch" --version)" = "quorvane-batch $version" ] || fail "installed quorvane-batch --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/quorvane" --version)" = "quorvane $version" ] \
  || fail "installed quorvane --version"

# A settings file and internal folder of the test's own; HOME too, so nothing of the user's is read.
run() {
  echo "\$ quorvane-batch $*"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" \
    "$batch" --settings "$work/Quorvane.INI" --internal "$work/internal" "$@"
}
run import "$root/usr/share/quorvane/examples/quorvane_example.xls" --sheet 1 --from 2 --x A --y B --err C \
  || fail "import"
run spline --average --central --from-age 0 --to-age 70 --bin-width 0.5 --min-sd 0.00001 --t-multiplier 1.96 \
  --precision 1 --points 2000 2>/dev/null || fail "spline"
run export spline "$work/spline.xls" || fail "export"
# The chart command runs the helper program the package puts in libexec.
run chart spline "$work/spline.png" --width 400 --height 300 2>/dev/null || fail "chart"
[ "$(head -c 8 "$work/spline.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the chart is no PNG picture"

# The export went through the templates the installed program found beside itself.
grep -qx "Template path=$root/usr/bin/../share/quorvane/templates/" "$work/Quorvane.INI" \
  || fail "the Template path in effect is not the installed folder: $(grep '^Template path' "$work/Quorvane.INI")"
rows="$("$batch" --settings "$work/Quorvane.INI" --internal "$work/internal" dump SeaSpl | tail -n +2 | wc -l)"
"$python" - "$work/spline.xls" "$rows" <<'PY' || fail "the exported workbook"
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
numbers = [r for r in range(sheet.nrows) if sheet.cell_type(r, 0) == xlrd.XL_CELL_NUMBER]
expected = int(sys.argv[2])
print(f"{sys.argv[1]}: {len(numbers)} rows of numbers, SeaSpl holds {expected}")
sys.exit(0 if expected > 0 and len(numbers) == expected else 1)
PY

[ "$failures" -eq 0 ] && echo "ok"
