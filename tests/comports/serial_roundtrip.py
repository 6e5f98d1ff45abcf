"""A small serial program on pyserial: opens a port, sends a greeting line, prints the line that
comes back and closes the port.

Usage: serial_roundtrip.py PORT BAUD DATA_BITS PARITY STOP_BITS GREETING
"""
import sys

import serial

port, baud, data_bits, parity, stop_bits, greeting = sys.argv[1:7]
with serial.Serial(port, int(baud), bytesize=int(data_bits), parity=parity,
                   stopbits=int(stop_bits), timeout=10) as line:
    line.write(greeting.encode())
    answer = line.readline()
sys.stdout.write(answer.decode(errors="replace"))
sys.exit(0 if answer.endswith(b"\n") else 1)
