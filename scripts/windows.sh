#!/usr/bin/env bash
# The Windows program: builds Qt for Windows from Debian's own source once (cached outside the checkout),
# cross-builds the program and its tests with MinGW-w64 into build-win/, runs the tests under Wine,
# packs the zip and builds the installer, and tries both on fresh Wine prefixes. `scripts/windows.sh qt`
# only makes sure the Qt for Windows cache exists; `build` stops after the cross build and the files of
# the Wine guest stage, `tests` does the rest on that build.
source "$(dirname "$0")/setup.sh"

WIN_TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
WIN_CACHE_ROOT="${VELMIRA_CACHE:-/var/cache/velmira}"
MINGW_TRIPLE=x86_64-w64-mingw32

# What Qt for Windows is configured with. Anything here changes the cache key. The program needs Core,
# Gui, Widgets and, for its tests, Test; the rest stays out. Debian's source drops the Wacom tablet
# header. The zip ships the Windows platform and the Vista style, the suites load the offscreen
# platform (whose font database on Windows is FreeType's): the Direct2D platform and the image format
# plugins (GIF, ICO, JPEG with its bundled libjpeg) are never loaded. Direct2D itself stays, as 6.4
# builds the DirectWrite font engine only with it; only the platform plugin (Direct2D 1.1) goes. PNG
# stays for the program's icon, PCRE2 for the tests' regular expressions, accessibility for screen
# readers (UI Automation in the Windows platform). No window draws with OpenGL (the widgets paint
# through the raster engine, the Windows platform plugin has a path without GL), so OpenGL goes and
# with it the OpenGL and OpenGL Widgets libraries that nothing imported. Every text the program draws
# is its own English, laid out by the font engines with their kerning, which needs no HarfBuzz shaping
# (its bundled copy was a tenth of the build). No window has a canvas, an MDI area, a file, colour,
# font, progress or wizard dialog, dates, a rich-text browser, undo, a style sheet or a model of files
# or of sorted, filtered or rearranged items; nothing reads MIME types, XML, time zones other than the
# local time, or watches files, or shares memory or semaphores between processes; and no text is
# written as PDF, ODF or Markdown. (The input dialog stays: the Vista style's header includes it.)
QT_WIN_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF
    -DFEATURE_direct2d1_1=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_filedialog=OFF -DFEATURE_colordialog=OFF
    -DFEATURE_fontdialog=OFF -DFEATURE_progressdialog=OFF -DFEATURE_errormessage=OFF
    -DFEATURE_wizard=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_textbrowser=OFF
    -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF -DFEATURE_undocommand=OFF -DFEATURE_lcdnumber=OFF
    -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_splashscreen=OFF -DFEATURE_fontcombobox=OFF
    -DFEATURE_toolbox=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DINPUT_opengl=no -DFEATURE_harfbuzz=OFF -DFEATURE_style_stylesheet=OFF -DFEATURE_filesystemmodel=OFF
    -DFEATURE_mimetype=OFF -DFEATURE_xmlstream=OFF -DFEATURE_timezone=OFF -DFEATURE_filesystemwatcher=OFF
    -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF -DFEATURE_sortfilterproxymodel=OFF
    -DFEATURE_identityproxymodel=OFF -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

# apt serves source packages only with a deb-src entry: add one beside each entry of Debian's own archive
# (signed by its keyring), the place the binaries come from.
ensure_deb_src() {
    apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources && return 0
    local list=/etc/apt/sources.list.d/velmira-deb-src
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ && /debian-archive-keyring/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' /etc/apt/sources.list.d/*.sources |
            as_root tee "$list.sources" >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | as_root tee "$list.list" >/dev/null
    fi
    apt_update
}

# The source is the one of the installed qt6-base-dev, so Debian's host tools (moc, rcc, uic) match it.
qt_source_version() { dpkg-query -W -f='${Version}' qt6-base-dev; }

# Cache key: Debian's source version, the options, the toolchain file and the compiler that reads them.
qt_win_key() {
    {
        echo "recipe 1"
        printf '%s\n' "${QT_WIN_OPTIONS[@]}"
        cat "$WIN_TOOLCHAIN"
        dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    } | sha256sum | cut -c1-12
}

# Prints the folder of Qt for Windows, building it first when no finished build of the same key exists.
# It is built and installed under a temporary name and renamed only when complete, so a build that was
# interrupted is never taken for a cache; a lock keeps two runs from building the same key at once.
ensure_qt_win() {
    local version key prefix
    version="$(qt_source_version)"
    version="${version#*:}"
    key="$(qt_win_key)"
    prefix="$WIN_CACHE_ROOT/qt6-win64-$version-$key"
    # Made once by root, then the user's who builds.
    if [ ! -d "$WIN_CACHE_ROOT" ] || [ ! -w "$WIN_CACHE_ROOT" ]; then
        as_root install -d -m 0755 -o "$(id -u)" -g "$(id -g)" "$WIN_CACHE_ROOT"
    fi
    exec 9>"$WIN_CACHE_ROOT/.lock-$key"
    flock 9
    if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
        echo "Qt for Windows: cached in $prefix" >&2
        echo "$prefix"
        return 0
    fi
    echo "Qt for Windows: building $version ($key) into $prefix" >&2
    ensure_deb_src >&2
    local work="$prefix.partial"
    rm -rf "$work"
    mkdir -p "$work/src"
    (
        cd "$work/src"
        apt-get source -qq --download-only "qt6-base=$(qt_source_version)"
        dpkg-source -x --no-copy ./*.dsc qtbase >/dev/null
    ) >&2
    local log="$work/build.log"
    if ! { cmake -S "$work/src/qtbase" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
                "${QT_WIN_OPTIONS[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" &&
            cmake --build "$work/build" -j "${VELMIRA_QT_JOBS:-$(nproc)}" &&
            DESTDIR="$work/install" cmake --install "$work/build"; } >"$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "Qt for Windows: the build failed, log in $log" >&2
        return 1
    fi
    mv "$work/install$prefix" "$prefix"
    rm -rf "$work"
    echo "$prefix"
}

# The folders a Windows program of this build finds its DLLs in: Qt's and the MinGW runtime's.
win_dll_dirs() {
    echo "$QT_WIN/bin"
    dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)"
    echo "/usr/$MINGW_TRIPLE/lib"
}

# DLLs a PE file imports, by name as written in its import table.
imports_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'; }

# check_imports LABEL FOLDER: every DLL that an exe or DLL in FOLDER (or its subfolders) imports must be
# in FOLDER itself or one of Windows' own (packaging/windows/system-dlls.txt). A Wine prefix is no
# measure of a fresh Windows: its system32 holds DLLs that Windows has not (zlib1.dll, vcruntime140.dll).
check_imports() {
    local label="$1" folder="$2" file name missing=""
    local system
    system=" $(grep -v '^#' "$ROOT/packaging/windows/system-dlls.txt" | tr 'A-Z\n' 'a-z ')"
    while IFS= read -r -d '' file; do
        for name in $(imports_of "$file"); do
            case "$system" in *" ${name,,} "*) continue ;; esac
            [ -n "$(find "$folder" -maxdepth 1 -iname "$name" -print -quit)" ] ||
                missing+=" ${file#"$folder"/}:$name"
        done
    done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    [ -z "$missing" ] || { echo "$label: DLLs imported but neither shipped nor part of Windows:$missing"; return 1; }
    echo "$label: every imported DLL is shipped or part of Windows"
}

# check_resources EXE VERSION: the manifest, the icon and the version information Explorer, the taskbar
# and the loader read.
check_resources() {
    local exe="$1" version="$2" name manifest fixed
    name="$(basename "$exe")"
    manifest="$(wrestool -x --raw --type=24 --name=1 "$exe" 2>/dev/null)"
    local want
    for want in 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' 'PerMonitorV2' \
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
        grep -qF "$want" <<<"$manifest" || { echo "$name: the manifest lacks $want"; return 1; }
    done
    wrestool -x --type=14 --name=IDI_ICON1 "$exe" >"$WIN_SCRATCH/icon.ico" 2>/dev/null
    for want in 16 32 48 256; do
        icotool -l "$WIN_SCRATCH/icon.ico" 2>/dev/null | grep -q -- "--width=$want --height=$want" ||
            { echo "$name: the icon has no ${want}x$want image"; return 1; }
    done
    # VS_FIXEDFILEINFO: its signature and structure version, then the file version, little-endian.
    local major="${version%%.*}" minor="${version#*.}"
    minor="${minor%%.*}"
    fixed="bd04effe00000100$(printf '%02x%02x%02x%02x' $((minor & 255)) $((minor >> 8)) $((major & 255)) $((major >> 8)))00000000"
    wrestool -x --raw --type=16 --name=1 "$exe" 2>/dev/null | od -An -tx1 -v | tr -d ' \n' | grep -q "$fixed" ||
        { echo "$name: the version information does not say $version"; return 1; }
    wrestool -x --raw --type=16 --name=1 "$exe" 2>/dev/null | x86_64-w64-mingw32-strings -n 3 -el | grep -qx "$version" ||
        { echo "$name: the version strings do not say $version"; return 1; }
    echo "$name: manifest, icon and version $version"
}

# Copies the DLLs that the given files import, and theirs in turn, from win_dll_dirs into a folder.
# A name found in none of them is the system's own and stays out.
copy_imported_dlls() {
    local into="$1"
    shift
    local queue=("$@") seen=" " name found dirs
    mapfile -t dirs < <(win_dll_dirs)
    while [ ${#queue[@]} -gt 0 ]; do
        for name in $(imports_of "${queue[0]}"); do
            case "$seen" in *" ${name,,} "*) continue ;; esac
            seen+="${name,,} "
            # find takes the folders in order and stops at the first match.
            found="$(find "${dirs[@]}" -maxdepth 1 -iname "$name" -print -quit)"
            [ -z "$found" ] && continue
            cp "$found" "$into/"
            queue+=("$found")
        done
        queue=("${queue[@]:1}")
    done
}

# A temporary 64-bit Wine prefix: its registry and its named objects are the tests' Windows. Ready
# only when wineboot succeeded and left the registry and the system folder; otherwise what it said
# is shown, since every program run in a broken prefix fails at once and says nothing.
new_wine_prefix() {
    # No menu entries or file associations in the user's real desktop folders.
    export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
    local log="$1.wineboot.log" code=0
    WINEDEBUG=err+all wineboot -i >"$log" 2>&1 || code=$?
    wineserver -w
    if [ $code -ne 0 ] || [ ! -s "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
        tail -n 40 "$log"
        echo "Windows: the Wine prefix $WINEPREFIX is not ready (wineboot exit status $code)"
        return 1
    fi
}

# The Windows form of each folder of win_dll_dirs, joined for WINEPATH; fails, naming the folder, when
# one has none (a missing folder would leave the suites without their DLLs).
wine_dll_path() {
    local dir wide parts=()
    while read -r dir; do
        [ -d "$dir" ] || { echo "Windows: the DLL folder $dir is missing" >&2; return 1; }
        wide="$(winepath -w "$dir" 2>/dev/null)"
        [ -n "$wide" ] || { echo "Windows: winepath gave no Windows path for $dir" >&2; return 1; }
        parts+=("$wide")
    done < <(win_dll_dirs)
    (IFS=';'; echo "${parts[*]}")
}

ensure_packages "${VELMIRA_WINDOWS_PACKAGES[@]}"

stage "Windows: Qt for Windows"
QT_WIN="$(ensure_qt_win)"
MODE="${1:-all}"
[ "$MODE" = qt ] && { stage_done; exit 0; }

WIN_SCRATCH="$(mktemp -d)"
XVFB_PID=""
cleanup_windows() {
    stage_done
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$WIN_SCRATCH"
}
trap cleanup_windows EXIT

# The files of the Wine guest stage right after the build: that stage need not wait for the suites.
if [ "$MODE" != tests ]; then
    stage "Windows: cross build"
    cmake -S "$ROOT" -B "$ROOT/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMIRA_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$QT_WIN/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_CROSSCOMPILING_EMULATOR=wine
    cmake --build "$ROOT/build-win" -j "$(build_jobs)"

    stage "Windows: the files of the guest stage"
    # What tests/kernel/run-wine-tests.sh runs under Wine in QEMU: velmira-touch, the probe that plays the
    # window program with the shipped settings.ini, the offscreen platform, and every DLL they load.
    GUEST_FILES="$ROOT/build-win/guest-files"
    rm -rf "$GUEST_FILES"
    mkdir -p "$GUEST_FILES/platforms"
    cp "$ROOT/build-win/bin/velmira-touch.exe" "$ROOT/build-win/tests/kernel/kernel_probe.exe" \
        "$ROOT/build-win/tests/kernel/settings.ini" "$ROOT/tests/support/screens-1920x1080.json" "$GUEST_FILES/"
    cp "$QT_WIN/plugins/platforms/qoffscreen.dll" "$GUEST_FILES/platforms/"
    copy_imported_dlls "$GUEST_FILES" "$GUEST_FILES"/*.exe "$GUEST_FILES"/platforms/*.dll
    echo "Windows: $(ls "$GUEST_FILES" | wc -l) files for the guest stage in $GUEST_FILES"
fi
[ "$MODE" = build ] && exit 0

stage "Windows: tests under Wine"
new_wine_prefix "$WIN_SCRATCH/tests-prefix"
# One server for the whole run, up before anything else runs in the prefix (winepath starts one that
# would end 3 s later): suites started in parallel against a prefix whose server has ended race to
# start it, and a suite that loses fails in a few milliseconds with no output.
wineserver -p
WINEPATH="$(wine_dll_path)"
export WINEPATH
# The suites bring their own screens (offscreen); nothing may reach a display of the session.
if ! env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$ROOT/build-win" --output-on-failure -j "$(build_jobs)"; then
    # WINEDEBUG=-all hides the loader's own words (a DLL not found, a prefix not ready): the failed
    # suites once more, one at a time, with Wine's errors shown.
    echo "Windows: the failed suites once more with WINEDEBUG=err+all (WINEPATH=$WINEPATH):"
    WINEDEBUG=err+all env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$ROOT/build-win" --rerun-failed \
        --output-on-failure -j 1 || true
    exit 1
fi
wineserver -k 2>/dev/null || true # gone already when its last program ended over 3 s ago
unset WINEPATH

stage "Windows: zip"
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build-win/CMakeCache.txt")"
NAME="velmira-calibration-$VERSION-win64"
PACKAGE="$WIN_SCRATCH/$NAME"
mkdir -p "$PACKAGE/platforms" "$PACKAGE/styles"
programs=("$ROOT/build-win/bin/velmira-calibration.exe")
[ -f "$ROOT/build-win/bin/velmira-touch.exe" ] && programs+=("$ROOT/build-win/bin/velmira-touch.exe")
cp "${programs[@]}" "$PACKAGE/"
# Qt loads these two plugins by name at start: the Windows platform and the native style.
cp "$QT_WIN/plugins/platforms/qwindows.dll" "$PACKAGE/platforms/"
cp "$QT_WIN/plugins/styles/qwindowsvistastyle.dll" "$PACKAGE/styles/"
copy_imported_dlls "$PACKAGE" "$PACKAGE"/*.exe "$PACKAGE"/platforms/*.dll "$PACKAGE"/styles/*.dll
# What ships needs no symbols: the build keeps its own copies.
x86_64-w64-mingw32-strip --strip-unneeded "$PACKAGE"/*.exe "$PACKAGE"/*.dll "$PACKAGE"/*/*.dll
cp "$ROOT/packaging/settings.ini" "$PACKAGE/"
# The user's guide, the README's first part, as text that Notepad shows.
cmake -DSOURCE="$ROOT/README.md" -DDESTINATION="$PACKAGE/README.txt" -DCRLF=ON -P "$ROOT/packaging/user-guide.cmake"
ZIP="$ROOT/build-win/$NAME.zip"
rm -f "$ZIP"
(cd "$WIN_SCRATCH" && zip -q -r -X "$ZIP" "$NAME")
unzip -l "$ZIP"
for program in "$PACKAGE"/*.exe; do check_resources "$program" "$VERSION"; done

stage "Windows: the zip on a fresh system"
# Unpacked into a fresh prefix with no other DLL folder on the path, the program must find all it
# loads in the zip or in the system and show its window on a real X server.
unzip -q "$ZIP" -d "$WIN_SCRATCH/unpacked"
new_wine_prefix "$WIN_SCRATCH/fresh-prefix"
check_imports "the zip" "$WIN_SCRATCH/unpacked/$NAME"
# The guide: the user's part of the README, every line ended by CR LF.
guide="$WIN_SCRATCH/unpacked/$NAME/README.txt"
grep -q '^## "No device found, please check connection!"'$'\r''$' "$guide" || { echo "README.txt is not the user's guide"; exit 1; }
! grep -q "end of the user's guide\|^## For developers" "$guide" || { echo "README.txt goes beyond the user's guide"; exit 1; }
[ "$(grep -c $'\r$' "$guide")" = "$(wc -l <"$guide")" ] || { echo "README.txt has lines without CR LF"; exit 1; }
start_xvfb "$WIN_SCRATCH" 1280x800x24
export DISPLAY="$XVFB_DISPLAY"
(cd "$WIN_SCRATCH/unpacked/$NAME" && exec wine ./velmira-calibration.exe) >/dev/null 2>&1 &
shown=""
for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Velmira Calibration  v'"$VERSION"'"'; then shown=yes; break; fi
    sleep 0.5
done
if [ -n "${VELMIRA_WINDOWS_SCREENSHOT:-}" ] && [ -n "$shown" ] && command -v import >/dev/null; then
    sleep 2
    import -window root "$VELMIRA_WINDOWS_SCREENSHOT"
fi
wineserver -k 2>/dev/null || true
[ -n "$shown" ] || { echo "the unpacked program showed no window"; exit 1; }
echo "The unpacked program showed its window; the zip is $ZIP"

stage "Windows: the installer"
# From the folder the zip was packed from, with wixl. A second one of the next version, whose
# README.txt differs, is the upgrade that the check below installs over the first.
make_msi() {
    cmake -DSTAGE="$1" -DVERSION="$2" -DICON="$ROOT/build-win/packaging/velmira-calibration.ico" -DMSI="$3" \
        -P "$ROOT/packaging/windows/installer.cmake"
}
MSI="$ROOT/build-win/$NAME.msi"
make_msi "$PACKAGE" "$VERSION" "$MSI"
minor="${VERSION#*.}"
NEXT_VERSION="${VERSION%%.*}.$((${minor%%.*} + 1))"
NEXT="$WIN_SCRATCH/next/$NAME"
mkdir -p "$WIN_SCRATCH/next"
cp -al "$PACKAGE" "$NEXT"
rm "$NEXT/README.txt"
printf 'Velmira Calibration %s\r\n' "$NEXT_VERSION" >"$NEXT/README.txt"
NEXT_MSI="$WIN_SCRATCH/next/velmira-calibration-$NEXT_VERSION-win64.msi"
make_msi "$NEXT" "$NEXT_VERSION" "$NEXT_MSI"
ls -l "$MSI"

stage "Windows: the installer on a fresh system"
# What it carries: the zip's files, every DLL they import among them or Windows' own.
msiextract -C "$WIN_SCRATCH/msi-contents" "$MSI" >/dev/null
CONTENTS="$WIN_SCRATCH/msi-contents/Velmira Calibration"
diff -r "$PACKAGE" "$CONTENTS" || { echo "the installer does not carry the zip's files"; exit 1; }
check_imports "the installer" "$CONTENTS"

# installer_product MSI: its ProductCode.
installer_product() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductCode" { print $2 }'; }
# packed_guid GUID: the form Windows Installer's registry keys use.
packed_guid() {
    local g="${1//[\{\}-]/}" out i
    out="$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")"
    for i in 16 18 20 22 24 26 28 30; do out+="${g:i+1:1}${g:i:1}"; done
    echo "$out"
}
# The prefix as files and registry lines (a value line prefixed with its key), times left out.
prefix_snapshot() {
    (cd "$WINEPREFIX" && find drive_c | sort) >"$1.files"
    awk '/^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print key; next }
         /^"|^@/ { print key " " $0 }' "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sort >"$1.registry"
}
fail_installer() { echo "the installer: $*"; exit 1; }
RUN_KEY='SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
UNINSTALL_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
INSTALLED_WIN='C:\Program Files\Velmira Calibration'
# run_value HIVE: the value "Quorvex" under Run, as reg shows it.
run_value() { wine reg query "$1\\$RUN_KEY" /v Quorvex 2>/dev/null | tr -d '\r' | sed -n 's/^ *Quorvex *REG_SZ *//p'; }

new_wine_prefix "$WIN_SCRATCH/msi-prefix"
prefix_snapshot "$WIN_SCRATCH/before-msi"
INSTALLED="$WINEPREFIX/drive_c/Program Files/Velmira Calibration"
wine msiexec /i "$(winepath -w "$MSI")" /qn || fail_installer "msiexec /i ended with status $?"
diff -r "$PACKAGE" "$INSTALLED" || fail_installer "the installed files are not the zip's"
for program in velmira-calibration velmira-touch; do
    said="$(wine "$INSTALLED_WIN\\$program.exe" --version | tr -d '\r')"
    [ "$said" = "$program $VERSION" ] || fail_installer "the installed $program.exe --version said \"$said\""
done
shortcut="$(find "$WINEPREFIX/drive_c" -name 'Velmira Calibration.lnk')"
[ -n "$shortcut" ] && x86_64-w64-mingw32-strings "$shortcut" | grep -qixF "$INSTALLED_WIN\\velmira-calibration.exe" ||
    fail_installer "no Start menu shortcut to the installed program (${shortcut:-none})"
product="$(installer_product "$MSI")"
entry="$(wine reg query "$UNINSTALL_KEY\\$product" | tr -d '\r')"
for want in "DisplayName *REG_SZ *Velmira Calibration" "DisplayVersion *REG_SZ *$VERSION" "Publisher *REG_SZ *Velmira"; do
    grep -qx " *$want" <<<"$entry" || fail_installer "the Apps & features entry lacks $want"
done
icon="$(wine reg query "HKLM\\Software\\Classes\\Installer\\Products\\$(packed_guid "$product")" /v ProductIcon |
    tr -d '\r' | sed -n 's/^ *ProductIcon *REG_SZ *//p')"
[ -n "$icon" ] && cmp -s "$(winepath -u "$icon")" "$ROOT/build-win/packaging/velmira-calibration.ico" ||
    fail_installer "the Apps & features entry has not the program's icon (${icon:-none})"

# Edited in place, as an editor saves it; and the Run values the program writes in tray mode.
printf '[config]\r\nsystray=1\r\ncaliModeSelect=8\r\n' >"$INSTALLED/settings.ini"
cp "$INSTALLED/settings.ini" "$WIN_SCRATCH/edited-settings.ini"
command="\"$INSTALLED_WIN\\velmira-calibration.exe\" -bg"
escaped="${command//\\/\\\\}"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n"Quorvex"="%s"\r\n\r\n[HKEY_CURRENT_USER\\%s]\r\n"Quorvex"="%s"\r\n' \
    "$RUN_KEY" "${escaped//\"/\\\"}" "$RUN_KEY" "${escaped//\"/\\\"}" >"$WIN_SCRATCH/run.reg"
wine regedit /S "$(winepath -w "$WIN_SCRATCH/run.reg")"
# kept_state STEP: what the user set must survive every step.
kept_state() {
    cmp -s "$INSTALLED/settings.ini" "$WIN_SCRATCH/edited-settings.ini" || fail_installer "$1 did not keep the edited settings.ini"
    local hive
    for hive in HKLM HKCU; do
        [ "$(run_value $hive)" = "$command" ] || fail_installer "$1 changed the Run value under $hive to \"$(run_value $hive)\""
    done
}
kept_state "reading the Run values back"

wine msiexec /i "$(winepath -w "$NEXT_MSI")" /qn || fail_installer "the upgrade ended with status $?"
kept_state "the upgrade"
cmp -s "$INSTALLED/README.txt" "$NEXT/README.txt" || fail_installer "the upgrade did not replace README.txt"
diff -r -x README.txt -x settings.ini "$PACKAGE" "$INSTALLED" || fail_installer "the upgrade lost installed files"
wine reg query "$UNINSTALL_KEY\\$product" >/dev/null 2>&1 && fail_installer "the upgrade left $VERSION installed beside $NEXT_VERSION"
next_product="$(installer_product "$NEXT_MSI")"
wine reg query "$UNINSTALL_KEY\\$next_product" | tr -d '\r' | grep -qx " *DisplayVersion *REG_SZ *$NEXT_VERSION" ||
    fail_installer "no Apps & features entry for $NEXT_VERSION after the upgrade"

# A repair (what msiexec /fa asks; Wine's msiexec knows only the property form) brings back a deleted
# file and leaves the edited settings.ini.
rm "$INSTALLED/velmira-touch.exe"
wine msiexec /i "$(winepath -w "$NEXT_MSI")" REINSTALL=ALL REINSTALLMODE=amus /qn || fail_installer "the repair ended with status $?"
cmp -s "$INSTALLED/velmira-touch.exe" "$PACKAGE/velmira-touch.exe" || fail_installer "the repair did not bring back velmira-touch.exe"
kept_state "the repair"

wine msiexec /x "$(winepath -w "$NEXT_MSI")" /qn || fail_installer "msiexec /x ended with status $?"
wineserver -w # the registry is on disk once the server has ended
prefix_snapshot "$WIN_SCRATCH/after-msi"
# Left may be only what Windows Installer keeps for itself: its folder and its registry containers,
# empty; and the device classes' values, which Wine rewrites at every start.
# (grep -v finds nothing when all is well, hence the "|| true".)
left="$({
    comm -13 "$WIN_SCRATCH/before-msi.files" "$WIN_SCRATCH/after-msi.files" | grep -vx 'drive_c/windows/Installer'
    comm -13 "$WIN_SCRATCH/before-msi.registry" "$WIN_SCRATCH/after-msi.registry" |
        grep -vE '^\[Software\\\\(Classes\\\\Installer|Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer(\\\\UserData\\\\[^\\]+)?)\\\\(Features|Products|UpgradeCodes|Components)\]$' |
        grep -v '^\[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\'
    grep -ih 'velmira\|quorvex' "$WIN_SCRATCH/after-msi.files" "$WIN_SCRATCH/after-msi.registry"
} || true)"
[ -z "$left" ] || { echo "$left"; fail_installer "msiexec /x left the above in the prefix"; }
echo "The installer installs, runs, upgrades to $NEXT_VERSION keeping settings.ini and the Run values, repairs and leaves nothing; it is $MSI"
stage_done
