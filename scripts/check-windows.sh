#!/usr/bin/env bash
# Compiles the Windows-only sources with MinGW-w64 (syntax and types only: there is no Qt for Windows
# here to link against), so the Windows side cannot rot unnoticed on a Linux machine.
source "$(dirname "$0")/setup.sh"

ensure_packages qt6-base-dev g++-mingw-w64-x86-64-posix

qt=/usr/include/x86_64-linux-gnu/qt6
status=0
# Beside the Windows-only sources, the shared ones with Windows branches of their own (velmira-touch's
# and the controller's diagnostics).
for source in platform/hid/WindowsHidBackend.cpp platform/hid/WindowsTouchSources.cpp platform/screens/WindowsMapping.cpp platform/screens/WindowsDigitizers.cpp platform/WindowsPlatform.cpp platform/InstanceGuard.cpp \
        controller/TouchController.cpp cli/TouchCli.cpp cli/main.cpp; do
    echo "== $source"
    # -Wno-attributes: the Linux Qt headers' export macros do not match a Windows build.
    x86_64-w64-mingw32-g++-posix -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes \
        -DUNICODE -D_UNICODE -DVELMIRA_VERSION='"0"' -DVELMIRA_UDEV_RULES_DIR='"/lib/udev/rules.d"' -I"$ROOT" -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I"$qt/QtWidgets" \
        "$ROOT/$source" || status=1
done
exit $status
