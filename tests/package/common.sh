# SPDX-License-Identifier: MIT
# What both package tests share: the files an installed tree must hold, and the checks on
# a tree and on the program in it. Sourced by deb_test.sh and prefix_test.sh.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files of an installed tree, relative to its prefix, sorted. LIBDIR as the build has it.
expected_files() {
  local libdir=$1 build=$2
  {
    echo bin/tervane
    echo "$libdir/tervane/Tervane.flt"
    echo "$libdir/tervane/libtervane-host.so"
    echo "$libdir/tervane/libtervane-platform.so"
    echo share/doc/tervane/README.md
    echo share/doc/tervane/changelog.gz
    echo share/doc/tervane/copyright
    echo share/man/man1/tervane.1.gz
    echo share/tervane/examples/orion.gltf
    echo share/tervane/examples/orion-50mm.gltf
    echo share/tervane/examples/pleiades-200mm.gltf
    echo share/tervane/stars/deep.stb
    echo share/tervane/stars/deep.tvs
    echo share/tervane/stars/earth.stb
    echo share/tervane/stars/earth.tvs
    # The Blender add-on is part of the install whenever the build made it.
    if [ -f "$build/blender/tervane_stars.zip" ]; then echo share/tervane/blender/tervane_stars.zip; fi
    # And the extension whenever the build's Blender could pack one.
    if [ -f "$build/blender/tervane_stars-extension.zip" ]; then echo share/tervane/blender/tervane_stars-extension.zip; fi
  } | LC_ALL=C sort
}

# Fails unless the sorted list in file $1 is exactly the sorted list in file $2.
same_files() {
  local got=$1 want=$2 what=$3
  if ! diff -u "$want" "$got" >&2; then
    fail "$what: the files differ from the list above (- expected, + found)"
  fi
}

# Fails when a file under $1 names one of the build machine's folders ($2...): gzipped
# files (the manual page) read uncompressed, zip files (the Blender add-on) file by file.
no_build_paths() {
  local tree=$1 file path unpacked
  shift
  while IFS= read -r file; do
    if [[ $file == *.zip ]]; then
      unpacked=$(mktemp -d)
      (cd "$unpacked" && cmake -E tar xf "$file") || fail "cannot unpack $file"
      (no_build_paths "$unpacked" "$@") || fail "$file holds a file that names the build machine's folders"
      rm -rf "$unpacked"
      continue
    fi
    for path in "$@"; do
      # Without -q, grep reads to the end, so zcat is never cut off by a closed pipe.
      if [[ $file == *.gz ]]; then
        if zcat "$file" | grep -F -- "$path" >/dev/null; then fail "$file names $path"; fi
      elif grep -F -- "$path" "$file" >/dev/null; then
        fail "$file names $path"
      fi
    done
  done < <(find "$tree" -type f)
  return 0
}

# Runs the installed program at $1 (prefix $2, libdir $3) from the current folder, checking
# its version, the folders it names and a render of the installed example with the installed
# real sky, which must equal the same render by the build tree's program ($4).
check_installed_program() {
  local program=$1 prefix=$2 libdir=$3 build=$4 source=$5 version=$6 out text
  out=$("$program" --version) || fail "$program --version failed"
  echo "$out"
  [[ $(head -n 1 <<<"$out") == "tervane $version"* ]] || fail "--version does not start with 'tervane $version'"
  grep -q -x -F "module: $prefix/$libdir/tervane/Tervane.flt, LibVersion 0x07D00500" <<<"$out" ||
    fail "--version does not name the module in $prefix/$libdir/tervane"
  text=$("$program" info) || fail "$program info failed"
  grep -q -x -F "program: $(head -n 1 <<<"$out")" <<<"$text" || fail "info does not show the version"
  text=$("$program" render --help) || fail "$program render --help failed"
  grep -q -F "star folder, $prefix/share/tervane/stars/" <<<"$text" ||
    fail "render --help does not name $prefix/share/tervane/stars/"
  "$program" render --scene "$prefix/share/tervane/examples/orion.gltf" --set useFile=1 --out installed.png ||
    fail "the installed program could not render the installed example with the installed sky"
  "$build/bin/tervane" render --scene "$source/data/orion.gltf" --set useFile=1 --out built.png 2>/dev/null ||
    fail "the build tree's program could not render the example"
  cmp installed.png built.png || fail "the installed program's render differs from the build tree's"
  # The shipped look: the installed block finds the installed sky by its own fileName.
  "$program" render --scene "$prefix/share/tervane/examples/orion.gltf" \
    --settings "$prefix/share/tervane/stars/earth.tvs" --size 1920x1080 --out installed-look.png ||
    fail "the installed program could not render with the installed earth.tvs"
  "$build/bin/tervane" render --scene "$source/data/orion.gltf" --settings "$build/bin/stars/earth.tvs" \
    --size 1920x1080 --out built-look.png 2>/dev/null || fail "the build tree's program could not render with its earth.tvs"
  # Pixels, not bytes: the encoder may split its work differently from run to run.
  [ "$(compare -metric AE installed-look.png built-look.png null: 2>&1)" = 0 ] ||
    fail "the installed earth.tvs render differs from the build tree's"
  # Betelgeuse orange, Rigel blue-white: 9 × 9 pixels round where the Orion camera puts them
  # in a 1920 × 1080 frame, (793.6, 239.7) and (1145.3, 784.2).
  local betelgeuse rigel
  betelgeuse=$(convert installed-look.png -alpha off -crop 9x9+789+235 -format '%[fx:mean.r] %[fx:mean.b]' info:)
  rigel=$(convert installed-look.png -alpha off -crop 9x9+1141+780 -format '%[fx:mean.r] %[fx:mean.b]' info:)
  awk -v b="$betelgeuse" -v r="$rigel" 'BEGIN { split(b, x); split(r, y); exit !(x[1] > 1.25 * x[2] && y[2] > 1.25 * y[1]) }' ||
    fail "with the installed earth.tvs Betelgeuse is not redder (red, blue: $betelgeuse) or Rigel not bluer ($rigel)"
  echo "Betelgeuse red, blue $betelgeuse; Rigel $rigel"
  echo "rendered $(stat -c %s installed.png) bytes, the same as the build tree's program"
}
