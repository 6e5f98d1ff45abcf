"""A Modbus RTU master on pymodbus, as a user's program runs one: connects to a serial port at 9600
with the given character format, then runs its steps in turn against unit 1 and closes the port.

Steps:
  read:FIRST:COUNT        reads holding registers; prints "read FIRST: V1 V2 ..."
  write:FIRST:V1[,V2...]  writes one (function 6) or several (function 16); prints "written FIRST"

Exits 1 at the first step that fails, saying why on standard error.

Usage: pymodbus_master.py PORT DATA_BITS PARITY STOP_BITS STEP...
"""
import sys

from pymodbus.client import ModbusSerialClient

port, data_bits, parity, stop_bits, *steps = sys.argv[1:]
client = ModbusSerialClient(port, baudrate=9600, bytesize=int(data_bits), parity=parity,
                            stopbits=int(stop_bits), timeout=1)
if not client.connect():
    sys.exit(f"cannot connect to {port} at {data_bits}{parity}{stop_bits}")
try:
    for step in steps:
        kind, first, rest = step.split(":")
        first = int(first)
        if kind == "read":
            answer = client.read_holding_registers(first, int(rest), slave=1)
        else:
            values = [int(v) for v in rest.split(",")]
            if len(values) == 1:
                answer = client.write_register(first, values[0], slave=1)
            else:
                answer = client.write_registers(first, values, slave=1)
        if answer.isError():
            sys.exit(f"{step}: {answer}")
        if kind == "read":
            print(f"read {first}: " + " ".join(str(v) for v in answer.registers))
        else:
            print(f"written {first}")
finally:
    client.close()
