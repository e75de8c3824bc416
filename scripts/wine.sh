# Sourced by the scripts that run the Windows build's programs under Wine.
#
# wine_setup BUILD_DIR   a private Wine prefix in BUILD_DIR/wine (the windows presets use the
#                        same one), made on first use; no debug output
# wine_start / wine_stop one persistent wineserver for a whole run (a program then starts in a
#                        fraction of a second instead of seconds); stop ends this prefix's own
#                        server and whatever still runs in it
# windows_imports EXE    prints the DLLs EXE imports; fails unless all are Windows' own

wine_setup() {
    WINEPREFIX=$(realpath -m "$1/wine")
    export WINEPREFIX WINEDEBUG=-all
    [ -f "$WINEPREFIX/.brevane-ready" ] && return
    local started=$SECONDS
    rm -rf "$WINEPREFIX" # left half made
    mkdir -p "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > /dev/null 2>&1
    # No crash debugger: winedbg attached to a crashed process inherits its output and holds a
    # test's pipe open until CTest's timeout, though the test itself has ended.
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
        > /dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.brevane-ready"
    echo "wine: made the prefix $WINEPREFIX in $((SECONDS - started)) s"
}

wine_start() {
    wineserver -p
    # The prefix's services start with the first program and inherit its output: started by a
    # test they would hold CTest's pipe open until the server stops. Start them here instead.
    wineboot < /dev/null > /dev/null 2>&1
    # The first program that makes a window starts Wine's desktop process, which inherits that
    # program's output and outlives it while other windows are open: under CTest it held a
    # finished test's pipe, and the test timed out. A window kept open from here on starts the
    # desktop with nobody's output, and keeps it until wine_stop.
    if [ -n "${DISPLAY:-}" ]; then
        wine notepad.exe < /dev/null > /dev/null 2>&1 &
        local deadline=$((SECONDS + 60))
        until DISPLAY=$DISPLAY xdotool search --name Notepad > /dev/null 2>&1 || [ $SECONDS -ge $deadline ]; do
            sleep 0.2
        done
    fi
}

wine_stop() {
    wineserver -k 2> /dev/null || true
}

# What a static Windows build may import: DLLs every Windows installation has.
windows_system_dlls=(advapi32 bcrypt crypt32 d3d11 d3dcompiler_47 dwmapi dxgi gdi32 imm32
    iphlpapi kernel32 msvcrt ntdll ole32 oleaut32 opengl32 secur32 shell32 shlwapi user32
    userenv version winmm ws2_32)

windows_imports() {
    local dlls dll foreign=()
    dlls=$(x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ { print $3 }')
    for dll in $dlls; do
        dll=${dll,,}
        [[ " ${windows_system_dlls[*]} " == *" ${dll%.dll} "* ]] || foreign+=("$dll")
    done
    echo "imports of ${1##*/}:" $dlls
    if [ "${#foreign[@]}" -gt 0 ]; then
        echo "not Windows' own: ${foreign[*]}" >&2
        return 1
    fi
}

# display_start / display_stop   a private X display (Xvfb) for the programs that make windows;
#                                start it before wine_start, so that Wine's desktop uses it
display_start() {
    local ready
    ready=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$ready" 2> /dev/null &
    display_pid=$!
    local deadline=$((SECONDS + 60))
    while [ ! -s "$ready" ] && [ $SECONDS -lt $deadline ] && kill -0 "$display_pid" 2> /dev/null; do
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$ready")
    export DISPLAY
    rm -f "$ready"
}

display_stop() {
    [ -n "${display_pid:-}" ] || return 0
    kill "$display_pid" 2> /dev/null || true
    wait "$display_pid" 2> /dev/null || true
    display_pid=
}
