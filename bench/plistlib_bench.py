#!/usr/bin/env python3
"""Times Python's plistlib on the map that LockedDictionaryBench encodes and decodes."""
import plistlib
import sys
import timeit


def cache_entries(count):
    # Keep in step with cacheEntries() in LockedDictionaryBench.cpp.
    sizes = ["{6000, 4000}", "{5472, 3648}", "{8256, 5504}"]
    return {"IMG_%05d.CR2-2020-03-14 09:%02d:%02d +0000" % (i, i // 60 % 60, i % 60): sizes[i % 3]
            for i in range(count)}


for count in [int(arg) for arg in sys.argv[1:]] or [10000, 100000]:
    entries = cache_entries(count)
    data = plistlib.dumps(entries, fmt=plistlib.FMT_BINARY, sort_keys=False)
    runs = 5
    dump = min(timeit.repeat(lambda: plistlib.dumps(entries, fmt=plistlib.FMT_BINARY,
                                                    sort_keys=False), number=1, repeat=runs))
    load = min(timeit.repeat(lambda: plistlib.loads(data), number=1, repeat=runs))
    print("plistlib %6d entries: dumps %7.1f ms, loads %7.1f ms, %d bytes"
          % (count, dump * 1e3, load * 1e3, len(data)))
