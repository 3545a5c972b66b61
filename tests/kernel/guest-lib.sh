# guest-lib.sh: what the checks inside the guest (guest-checks.sh, guest-wine-checks.sh, touch-checks.sh)
# have in common, sourced by them. BIN (the build's tests/kernel) and W (the checks' work folder) are set
# by the script before it calls these.

# One line per check: "check ok|NAME", or "check FAIL|NAME" followed by what was seen, indented.
ok() { echo "check ok|$1"; }
fail() {
    echo "check FAIL|$1"
    shift
    [ $# -gt 0 ] && printf '    %s\n' "$@"
    return 0
}
# expect NAME EXPECTED ACTUAL: passes when they are the same, else fails showing the difference and
# returns 1, so that a caller may add what it knows of the failure.
expect() {
    if [ "$2" == "$3" ]; then ok "$1"; else
        fail "$1"
        diff <(echo "$2") <(echo "$3") | sed 's/^/    /'
        return 1
    fi
}

# The seconds since the guest's start.
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# The report that a packet (its bytes in hex) makes on a controller whose output report is 64 bytes long.
report() {
    local r="06$1"
    while [ ${#r} -lt 128 ]; do r+=0; done
    echo "$r"
}

# The reports a frame's log (virtual_frame, touch_frame) says it received, in hex, one a line.
outputs() { sed -n 's/^output //p' "$1"; }
# The same after its first n.
outputs_after() { outputs "$1" | tail -n +$(($2 + 1)); }

# The hidraw node whose HID device has this HID_UNIQ (USB serial number or uhid uniq), waited for (30 s).
node_of() {
    local i n
    for i in $(seq 300); do
        for n in /sys/class/hidraw/*; do
            grep -qx "HID_UNIQ=$1" "$n/device/uevent" 2>/dev/null && { echo "${n##*/}"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# usb_gadget_stack [MODULE...]: configfs, two dummy_hcd controllers and the USB and HID drivers, and these
# modules besides. The kernel's own module requests run in the initramfs, which has no modprobe: all are
# loaded up front.
usb_gadget_stack() {
    modprobe configfs && mount -t configfs none /sys/kernel/config
    modprobe dummy_hcd num=2
    modprobe -a libcomposite usb_f_hid usbhid hid-generic "$@"
}

# gadget NAME VENDOR PRODUCT SERIAL UDC DESCRIPTOR: a USB device with one HID function carrying that
# descriptor of virtual_frame's.
gadget() {
    local g=/sys/kernel/config/usb_gadget/$1
    mkdir "$g" "$g/strings/0x409" "$g/configs/c.1" "$g/configs/c.1/strings/0x409" "$g/functions/hid.usb0"
    echo "$2" > "$g/idVendor"
    echo "$3" > "$g/idProduct"
    echo 0x0200 > "$g/bcdUSB"
    echo "Velmira" > "$g/strings/0x409/manufacturer"
    echo "IR Touch Frame" > "$g/strings/0x409/product"
    echo "$4" > "$g/strings/0x409/serialnumber"
    echo "touch" > "$g/configs/c.1/strings/0x409/configuration"
    echo 0 > "$g/functions/hid.usb0/protocol"
    echo 0 > "$g/functions/hid.usb0/subclass"
    echo 64 > "$g/functions/hid.usb0/report_length"
    "$BIN/virtual_frame" descriptor "$6" > "$g/functions/hid.usb0/report_desc"
    ln -s "$g/functions/hid.usb0" "$g/configs/c.1/"
    echo "$5" > "$g/UDC"
}

# frame_and_other_gadget DESCRIPTOR: the frame (3c5a:7d12, that descriptor) on dummy_udc.0 and another
# vendor's device with the same descriptor on dummy_udc.1, each read into $W/frame.log and $W/other.log.
# Sets FRAME and OTHER to their hidraw nodes and FRAME_READER to the frame's reader.
frame_and_other_gadget() {
    gadget frame 0x3c5a 0x7d12 FRAME1 dummy_udc.0 "$1"
    gadget other 0x1d6b 0x0104 OTHER1 dummy_udc.1 "$1"
    FRAME=$(node_of FRAME1) || fail "gadget frame enumerated"
    OTHER=$(node_of OTHER1) || fail "other vendor's gadget enumerated"
    udevadm settle
    "$BIN/virtual_frame" hidg /dev/hidg0 "$W/frame.log" &
    FRAME_READER=$!
    "$BIN/virtual_frame" hidg /dev/hidg1 "$W/other.log" &
}
