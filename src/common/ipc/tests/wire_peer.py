"""An independent module end of the IPC wire format, for checking the engine's transport.

Reads one message from the socket on descriptor 3 and checks every byte of it against its own
decoder, uses the handles it carried, then answers with a reply built by its own encoder.
Exits with 0 when everything matched.
"""
import mmap
import os
import socket
import struct
import sys

MAGIC = 0xD3C0DE01
REPLY_ID = 0xFFFFFFFF
MAX_HANDLES = 8
MAX_PAYLOAD = 4096
TAG_HOST_FILE, TAG_SHM, TAG_OTHER = 2, 7, 13


def fail(why):
    print("wire_peer:", why, file=sys.stderr)
    sys.exit(1)


def recv_packet(sock):
    data, fds, flags, _ = socket.recv_fds(sock, 1 << 18, 16)
    if flags or len(data) < 17:
        fail("bad packet")
    magic, block_len, zero1, zero2 = struct.unpack_from("<IIII", data)
    if magic != MAGIC or zero1 or zero2 or block_len % 16:
        fail("bad header")
    block = data[16:16 + block_len]
    records, i = [], 0
    while i < len(block):
        tag = block[i]
        i += 1
        if tag == 0xFF:
            break
        (record_flags,) = struct.unpack_from("<I", block, i)
        i += 4
        if record_flags:
            fail("nonzero record flags")
        if tag == TAG_SHM:
            records.append((tag, struct.unpack_from("<Q", block, i)[0]))
            i += 8
        elif tag == TAG_HOST_FILE:
            records.append((tag, struct.unpack_from("<I", block, i)[0]))
            i += 4
        else:
            records.append((tag, None))
    if any(block[i:]) or len(records) != len(fds):
        fail("bad descriptor block")
    return data[16 + block_len] != 0, data[17 + block_len:], list(zip(records, fds))


def recv_message(sock):
    data, handles, packets = b"", [], 0
    while True:
        more, payload, packet_handles = recv_packet(sock)
        packets += 1
        data += payload
        handles += packet_handles
        if not more:
            return data, handles, packets


def send_message(sock, data, handles):
    """handles: (tag, extra, fd); cut like the engine: handles first, 8 and 4096 bytes a packet."""
    while True:
        chunk, data = data[:MAX_PAYLOAD], data[MAX_PAYLOAD:]
        group, handles = handles[:MAX_HANDLES], handles[MAX_HANDLES:]
        block = b""
        for tag, extra, _ in group:
            block += struct.pack("<BI", tag, 0)
            if tag == TAG_SHM:
                block += struct.pack("<Q", extra)
            elif tag == TAG_HOST_FILE:
                block += struct.pack("<I", extra)
        if group:
            block += b"\xff"
            block += b"\0" * (-len(block) % 16)
        more = bool(data or handles)
        packet = struct.pack("<IIII", MAGIC, len(block), 0, 0) + block + bytes([more]) + chunk
        socket.send_fds(sock, [packet], [fd for _, _, fd in group])
        if not more:
            return


class Decoder:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return values[0] if len(values) == 1 else values

    def string(self):
        n = self.take("<I")
        text = self.data[self.at:self.at + n]
        self.at += n
        return text


def main():
    sock = socket.socket(fileno=3)
    data, handles, packets = recv_message(sock)
    d = Decoder(data)
    checks = [
        ("id", d.take("<I"), 0x30001),
        ("u32", d.take("<I"), 7),
        ("string", d.string(), b"hello wire"),
        ("int64", d.take("<q"), -5),
        ("bool", d.take("<B"), 1),
        ("optional", d.take("<BI"), (1, 99)),
        ("vector", [d.take("<I") for _ in range(d.take("<I"))], [1, 2, 3]),
        ("bytes", d.string(), bytes(i % 251 for i in range(6000))),
        ("end", d.at, len(data)),
        ("packets", packets, 2),
        ("records", [r for r, _ in handles], [(TAG_SHM, 65536), (TAG_OTHER, None)]),
    ]
    for name, got, want in checks:
        if got != want:
            fail(f"{name}: got {got!r}, want {want!r}")
    (_, shm_fd), (_, pipe_fd) = handles
    with mmap.mmap(shm_fd, 65536) as shared:
        if shared[:11] != b"engine text":
            fail("shared memory content")
        shared[100:106] = b"python"
    os.write(pipe_fd, b"pipe")
    os.close(shm_fd)
    os.close(pipe_fd)

    answer = os.memfd_create("answer")
    os.ftruncate(answer, 4096)
    os.pwrite(answer, b"from the peer", 0)
    log = os.open("/dev/null", os.O_WRONLY)
    text = "ü reply".encode()
    reply = struct.pack("<I", REPLY_ID)
    reply += struct.pack("<I", len(text)) + text
    reply += struct.pack("<B", 3)  # a bool is its low bit
    payload = bytes(range(256)) * 40
    reply += struct.pack("<I", len(payload)) + payload
    reply += b"ignored trailing bytes"
    extra = [(TAG_OTHER, None, log)] * 8
    send_message(sock, reply, [(TAG_SHM, 4096, answer), (TAG_HOST_FILE, 0o644, log)] + extra)
    sys.exit(0)


main()
