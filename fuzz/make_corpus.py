#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are committed; this script is how they were made, and how to make
them again after a format change. The chunked seeds are real ciphertexts under
the fuzz target's key (bytes 0..31), sealed with the system's libsodium.
Crash cases found later live beside the seeds as crash-<hash> files and are
never rewritten here.
"""
import ctypes
import io
import json
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def jsonrpc():
    seeds = [
        '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}}',
        '{"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"search","arguments":{"query":"x","workspace":"w"}}}',
        '{"jsonrpc":"2.0","method":"notifications/initialized"}',
        '{"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"} trailing',
        '{"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":"ok \\u003c\\ud83d\\ude00"}],"isError":false}}',
        '{"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"unknown tool","data":{"x":[1,2.5e-7,true]}}}',
        '[{"jsonrpc":"2.0","id":1,"method":"ping"}]',
        '{"id":1e400}',
        '{"jsonrpc":"2.0","id":8,"result":{"content":[{"type":"text","text":"cut \\ud83d \\\\ude00"}],"k\\udc00":1}}',
        '{"result":{"content":[{"text":"\\x"}]},"i\\u0064":9,"id":',
    ]
    for i, s in enumerate(seeds):
        write("jsonrpc_fuzz", f"seed-{i}", s)


def hello():
    seeds = [
        {"type": "hello", "hostname": "acme.nuvrel.com", "fullUrl": "https://acme.nuvrel.com/", "orgId": "o1"},
        {"type": "hello", "fullUrl": ""},
        {"type": "hello", "hostname": None, "fullUrl": "https://x/", "extra": {"a": [1, 2]}},
        {"type": 1},
    ]
    for i, s in enumerate(seeds):
        write("hello_fuzz", f"seed-{i}", json.dumps(s))
    write("hello_fuzz", "seed-null", "null")
    write("hello_fuzz", "seed-space", " \r\n")


def line_reader():
    # The first byte chooses the line limit and the starting buffer size.
    seeds = [b"\x10a\nbb\r\nccc", b"\x03abc\r\nabcd\n", b"\xc8" + b"x" * 40 + b"\n\n\r\n", b"\x00\n", b"\x7f\r\r\n"]
    for i, s in enumerate(seeds):
        write("line_reader_fuzz", f"seed-{i}", s)


def chunked():
    sodium = ctypes.CDLL("libsodium.so.23")
    assert sodium.sodium_init() >= 0
    key = bytes(range(32))
    state = ctypes.create_string_buffer(sodium.crypto_secretstream_xchacha20poly1305_statebytes())

    def seal(chunks):
        header = ctypes.create_string_buffer(24)
        sodium.crypto_secretstream_xchacha20poly1305_init_push(state, header, key)
        out = b"NUVRENC1" + header.raw
        for i, chunk in enumerate(chunks):
            tag = 3 if i == len(chunks) - 1 else 0  # FINAL, MESSAGE
            c = ctypes.create_string_buffer(len(chunk) + 17)
            clen = ctypes.c_ulonglong()
            sodium.crypto_secretstream_xchacha20poly1305_push(
                state, c, ctypes.byref(clen), chunk, ctypes.c_ulonglong(len(chunk)), None, ctypes.c_ulonglong(0), ctypes.c_ubyte(tag))
            out += struct.pack(">I", clen.value) + c.raw[: clen.value]
        return out

    write("chunked_fuzz", "seed-empty", seal([b""]))
    write("chunked_fuzz", "seed-one", seal([b"hello, chunked world"]))
    write("chunked_fuzz", "seed-three", seal([b"a" * 40, b"b" * 3, b"c"]))
    # The single-shot form: 24-byte nonce, then XChaCha20-Poly1305 ciphertext.
    nonce = bytes([7] * 24)
    msg = b"single shot"
    c = ctypes.create_string_buffer(len(msg) + 16)
    clen = ctypes.c_ulonglong()
    sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(
        c, ctypes.byref(clen), msg, ctypes.c_ulonglong(len(msg)), None, ctypes.c_ulonglong(0), None, nonce, key)
    write("chunked_fuzz", "seed-single", nonce + c.raw[: clen.value])


def zip_names():
    def make(entries):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in entries:
                z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data)
        return buf.getvalue()

    seeds = {
        "seed-valid": [("README.txt", "read me"), ("meta.json", "{}"), ("abcd1234", "blob")],
        "seed-traversal": [("../evil.json", "x")],
        "seed-absolute": [("/tmp/evil.json", "x")],
        "seed-subdir": [("abcd/efgh.json", "x"), ("dir/", "")],
        "seed-dots": [("....", "x"), (".json", "y"), ("a.b.json", "z")],
        "seed-duplicate": [("meta.json", "1"), ("meta.json", "2")],
    }
    for name, entries in seeds.items():
        write("zip_names_fuzz", name, make(entries))


def json_round_trip():
    # Bytes that the target turns into values; a spread of lengths is enough.
    for i, n in enumerate([0, 8, 32, 128, 512]):
        write("json_round_trip_fuzz", f"seed-{i}", bytes((j * 37 + i) % 256 for j in range(n)))


if __name__ == "__main__":
    jsonrpc()
    hello()
    line_reader()
    chunked()
    zip_names()
    json_round_trip()
