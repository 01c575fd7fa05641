"""The word list of the generated benchmark texts, and their small pictures."""
import struct
import zlib


WORDS = ("the of and to in a is that for it as was with be by on not he I this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no what up out "
         "said about into them can only other time new some could these two may first then do any like my now "
         "over such our man me even most made after also did many before must through back years where much "
         "your way well down should because each just those people how too little state good very make world "
         "still own see men work long get here between both life being under never day same another know while "
         "last might us great old year off come since against go came right used take three").split()
WORDS += ["caf\u00e9", "na\u00efve", "\u00fcber", "stra\u00dfe", "\u043a\u043d\u0438\u0433\u0430", "\u6f22\u5b57"]


def png(seed, width=16, height=16):
    """A small RGB PNG whose pixels vary with seed."""
    raw = b"".join(b"\x00" + bytes((seed * 13 + x * 7 + y * 3) & 255 for x in range(width * 3))
                   for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
