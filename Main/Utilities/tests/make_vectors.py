#!/usr/bin/python3
# Prints the expected streams of encryptor_test.cpp and data_encryption_service_test.cpp,
# computed with an independent Blowfish (python3-pycryptodome), hashlib and base64.
import base64, hashlib, struct
from Cryptodome.Cipher import Blowfish

def swap_halves(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))

def stream(device, label, phrase, plaintext):
    key = hashlib.md5((device + label + phrase).encode("utf-16-le")).digest()[:7]
    raw = struct.pack("<I", len(plaintext)) + plaintext
    raw += b"\0" * (-len(raw) % 8)
    ecb = Blowfish.new(key, Blowfish.MODE_ECB)
    return swap_halves(ecb.encrypt(swap_halves(raw)))

D, V, P = "TERM-0042", "VXA2100_V3.1.4", "alpha-phrase"
for data in [b"", b"abcd", b"abcde"]:
    print(data, stream(D, V, P, data).hex().upper())
for text in ["", "Hello", "Gr\u00fc\u00dfe \u20ac"]:
    print(repr(text), base64.b64encode(stream(D, V, P, text.encode("utf-16-le"))).decode())
print("edition", base64.b64encode(stream(D, "TW9_x_V2.0", "tw-phrase", "Hello".encode("utf-16-le"))).decode())
