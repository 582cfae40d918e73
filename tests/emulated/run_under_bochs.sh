#!/usr/bin/env bash
# The vector kernels where this machine's processor may lack them: kernel_check.cpp, with the
# product's src/recode/vector_recode.cpp inside it, built into a multiboot kernel, booted by GRUB
# from a CD image in Bochs emulating a Cannon Lake processor (AVX2, and AVX-512 F, BW, VL and
# VBMI), its report read from the emulator's debug port. Passes when the processor is found to
# run both kernels and every check of each agrees with a lookup a byte. QEMU's user and system
# emulators (7.2, Debian 12) implement no AVX-512, so Bochs it is. Takes some 20 s.
# Needs bochs, bochsbios, vgabios, grub-pc-bin, grub-common, xorriso and mtools (Debian). The
# emulated display is a VNC server that waits for no client.
# Usage: tests/emulated/run_under_bochs.sh [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../src" && pwd)
for tool in bochs grub-mkrescue xorriso mformat g++ ld; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/ruskod-bochs-XXXXXX")}
[ -n "${1:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/iso/boot/grub"

# No C library, no exceptions, no thread-safe statics, no red zone (an interrupt may come on
# this stack), at a fixed low address.
g++ -std=c++20 -O2 -I"$src" -fno-exceptions -fno-rtti -fno-threadsafe-statics -mno-red-zone -fno-pic \
  -no-pie -fno-stack-protector -fno-asynchronous-unwind-tables -c "$here/kernel_check.cpp" -o "$work/check.o"
gcc -c "$here/boot.S" -o "$work/boot.o"
ld -n -T "$here/kernels.ld" -nostdlib -z noexecstack --no-warn-rwx-segments -o "$work/iso/boot/kernel.elf" \
  "$work/boot.o" "$work/check.o" "$(gcc -print-libgcc-file-name)"
cat >"$work/iso/boot/grub/grub.cfg" <<'CFG'
set timeout=0
set default=0
menuentry "kernels" {
  multiboot /boot/kernel.elf
  boot
}
CFG
grub-mkrescue -o "$work/check.iso" "$work/iso" >"$work/mkrescue.log" 2>&1 ||
  { cat "$work/mkrescue.log" >&2; exit 1; }

# A display that needs no X (a VNC server on the loopback that waits for no one), no sound and
# none of the devices the kernel does not use; the debugger, which Debian's Bochs has, told to go on.
cat >"$work/bochsrc" <<RC
megs: 64
cpu: model=corei3_cnl, ips=200000000
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
display_library: rfb, options="timeout=0"
plugin_ctrl: speaker=0, sb16=0, es1370=0, gameport=0, parallel=0, serial=0, ne2k=0, e1000=0, usb_uhci=0, usb_ohci=0, usb_ehci=0, usb_xhci=0
sound: waveoutdrv=dummy, waveindrv=dummy, midioutdrv=dummy
ata0-master: type=cdrom, path=$work/check.iso, status=inserted
boot: cdrom
port_e9_hack: enabled=1
log: $work/bochs.log
RC
echo c >"$work/commands"
# The kernel powers the emulator off when done, which Bochs reports as a panic of its own.
timeout 600 bochs -q -f "$work/bochsrc" -rc "$work/commands" </dev/null >"$work/bochs.out" 2>&1 || true
report=$(grep -a -E '^(ruskod kernels|AVX2|VBMI|done|  mismatch)' "$work/bochs.out" || true)
printf '%s\n' "$report"
if ! grep -q '^ruskod kernels under emulation: avx2 1, avx512f+bw+vl+vbmi 1$' <<<"$report" ||
  ! grep -q '^AVX2: [1-9][0-9]* checks, 0 failures$' <<<"$report" ||
  ! grep -q '^VBMI: [1-9][0-9]* checks, 0 failures$' <<<"$report" || ! grep -q '^done$' <<<"$report"; then
  echo "FAIL: the vector kernels under Bochs (its log: $work/bochs.log)" >&2
  tail -20 "$work/bochs.out" >&2
  exit 1
fi
echo "the AVX2 and VBMI kernels agree with a lookup a byte under Bochs (a Cannon Lake processor)"
