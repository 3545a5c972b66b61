#!/usr/bin/env bash
# Builds the Debian package velmira-calibration_<version>_<arch>.deb in build-deb/ (prefix /usr, Debian's
# build flags with all hardening, stripped, dependencies computed from the binary) and checks it with
# lintian, which must report neither an error nor a warning. The last line printed is the package's path.
source "$(dirname "$0")/setup.sh"

ensure_packages "${VELMIRA_PACKAGES[@]}" "${VELMIRA_DEB_PACKAGES[@]}"

dir="$ROOT/build-deb"
# As a package built by debhelper gets them: build type None, so only these flags apply.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DVELMIRA_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
cmake --build "$dir" -j "$(build_jobs)"
rm -f "$dir"/velmira-calibration_*.deb
(cd "$dir" && cpack -G DEB)

deb="$(ls "$dir"/velmira-calibration_*.deb)"
lintian_root=()
[ "$(id -u)" -eq 0 ] && lintian_root=(--allow-root)
lintian "${lintian_root[@]}" --fail-on error,warning "$deb"
echo "$deb"
