#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, unpacked with dpkg-deb, its files,
# fields and desktop entry checked, and the packaged zelk run against a fixture home.
# usage: deb_test.sh BUILD_DIR BUILT_ZELK FIXTURE_HOME
set -euo pipefail
build=$1 built=$2 fixture=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg dpkg-architecture desktop-file-validate objdump file; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. Build it, apart from the build folder's own packages.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

# 2. Its fields: name, version, architecture, and a dependency on the package of every
#    shared library the two executables link.
field() { dpkg-deb -f "$deb" "$1"; }
version=$("$built" --version | sed -n 's/^zelk \([^ ]*\) .*/\1/p')
[[ $(field Package) == zelk ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), zelk says $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
depends=" $(field Depends | tr ',|' '  ') "
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
built_app=$(dirname "$built")/zelk-app
for library in $(objdump -p "$built" "$built_app" | awk '$1 == "NEEDED" { print $2 }' | sort -u); do
  package=$( (dpkg -S "*/$multiarch/$library" 2>/dev/null || true) | head -n1 | cut -d: -f1)
  [[ -n $package ]] || fail "no installed package holds $library"
  [[ $depends == *" $package "* ]] || fail "Depends lacks $package (for $library): $(field Depends)"
done

# 3. Exactly these files, and nothing else.
dpkg-deb -x "$deb" "$work/root"
app=dev.vantor.zelk
expected="usr/bin/zelk
usr/libexec/zelk/zelk-app
usr/share/applications/$app.desktop
usr/share/doc/zelk/README.md
usr/share/doc/zelk/copyright
usr/share/icons/hicolor/128x128/apps/$app.png
usr/share/icons/hicolor/256x256/apps/$app.png
usr/share/icons/hicolor/32x32/apps/$app.png
usr/share/icons/hicolor/scalable/apps/$app.svg"
actual=$(cd "$work/root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[[ $actual == "$(LC_ALL=C sort <<<"$expected")" ]] || fail "files in the package:
$actual
expected:
$expected"
zelk=$work/root/usr/bin/zelk
[[ -x $zelk ]] || fail "/usr/bin/zelk is not executable"
zelk_app=$work/root/usr/libexec/zelk/zelk-app
[[ -x $zelk_app ]] || fail "/usr/libexec/zelk/zelk-app is not executable"
for program in "$zelk" "$zelk_app"; do
  file -b "$program" | grep -q ', stripped' || fail "$program keeps its debug symbols: $(file -b "$program")"
done
# The terminal commands start without the desktop toolkits: zelk links none of them.
toolkits=$(objdump -p "$zelk" | awk '$1 == "NEEDED" { print $2 }' | grep -E '^lib(gtk|gdk|webkit|javascriptcore|soup|secret|curl|ayatana)' || true)
[[ -z $toolkits ]] || fail "/usr/bin/zelk links $toolkits"
cmp -s "$work/root/usr/share/doc/zelk/README.md" "$(dirname "$0")/../../README.md" || fail "README differs"

# Each PNG is as large as the folder it sits in says (width and height from its header).
for size in 32 128 256; do
  png=$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 ))
  height=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x$height"
done

# 4. The desktop entry: valid (hints allowed), starting the packaged program with its icon.
entry=$work/root/usr/share/applications/$app.desktop
validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $validation"
grep -E ': (error|warning):' <<<"$validation" && fail "desktop-file-validate: $validation"
[[ $(sed -n 's/^Exec=//p' "$entry") == zelk ]] || fail "Exec is not zelk"
[[ $(sed -n 's/^Icon=//p' "$entry") == "$app" ]] || fail "Icon is not $app"
grep -qx 'Categories=Utility;Development;' "$entry" || fail "Categories: $(grep Categories "$entry")"

# 5. The packaged zelk answers as the built one, on a copy of the fixture home.
cp -R "$fixture" "$work/home"
run() { env HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" TZ=UTC "$@"; }
[[ $("$zelk" --version) == "$("$built" --version)" ]] || fail "--version: $("$zelk" --version)"
run "$zelk" report --json >"$work/packaged.json" || fail "the packaged zelk report --json failed"
run "$built" report --json >"$work/built.json"
grep -v '"lastRefresh"' "$work/packaged.json" >"$work/packaged.rest"
grep -v '"lastRefresh"' "$work/built.json" >"$work/built.rest"
diff "$work/built.rest" "$work/packaged.rest" || fail "the packaged report differs from the built one"
# The fixture's 2025-03-03: $0.95 of Claude Code and $0.16 of Codex, 878,000 tokens.
grep -A40 '"date": "2025-03-03"' "$work/packaged.json" | grep -q '"totalTokens": 878000' ||
  fail "no 878,000 tokens on 2025-03-03 in: $(cat "$work/packaged.json")"
[[ $(grep -c '"date": "2025-03-0[1-5]"' "$work/packaged.json") == 4 ]] ||
  fail "expected the four days with usage in: $(cat "$work/packaged.json")"
# zelk without a command becomes the packaged application: its own answer to a bad option.
app_answer=$(run "$zelk" --port 2>&1 || true)
grep -q -- '--port needs a number' <<<"$app_answer" || fail "zelk --port did not reach zelk-app: $app_answer"
echo "package ok: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $(field Depends)"
