#!/usr/bin/perl
# Rewrites the FPSCR moves that the PowerPC C library's maths functions use ("mffscrn",
# "mffscrni": ISA 3.0 forms that older processors execute as a plain "mffs") into "mffs" in the
# executable sections of a 32-bit big-endian ELF file. qemu-ppc offers no ISA 3.0 processor and
# raises an illegal instruction for these forms, so sin, cos, atan and atan2 would never run
# under it; the rewritten program behaves as it does on those older processors.
use strict;
use warnings;

my $path = shift or die "usage: $0 <elf file>\n";
open(my $fh, '+<:raw', $path) or die "$path: $!\n";
local $/;
my $elf = <$fh>;
die "$path: not a 32-bit big-endian ELF file\n"
  unless substr($elf, 0, 4) eq "\x7fELF" && ord(substr($elf, 4, 1)) == 1 && ord(substr($elf, 5, 1)) == 2;

my $shoff = unpack('N', substr($elf, 0x20, 4));
my ($shentsize, $shnum) = unpack('nn', substr($elf, 0x2e, 4));
my $patched = 0;
for my $i (0 .. $shnum - 1) {
  my ($name, $type, $flags, $addr, $offset, $size) = unpack('N6', substr($elf, $shoff + $i * $shentsize, 24));
  next unless $type == 1 && ($flags & 0x4);  # program bits, executable
  for (my $at = $offset; $at + 4 <= $offset + $size; $at += 4) {
    my $word = unpack('N', substr($elf, $at, 4));
    my $form = $word & 0xFC1F07FF;  # primary opcode 63, extended 583, no record bit; field RA kept
    next unless $form == 0xFC16048E || $form == 0xFC17048E;
    substr($elf, $at, 4) = pack('N', ($word & 0x03E00000) | 0xFC00048E);  # mffs with the same target
    $patched++;
  }
}
if ($patched) {
  seek($fh, 0, 0) or die "$path: $!\n";
  print $fh $elf or die "$path: $!\n";
}
close($fh) or die "$path: $!\n";
