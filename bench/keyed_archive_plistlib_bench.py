#!/usr/bin/env python3
"""Times Python's plistlib on the keyed archive that KeyedArchiveBench decodes.

Usage: keyed_archive_plistlib_bench.py [build/bench-inputs/keyed-archive-10000.plist]

"loads" reads the property list alone; "loads + objects" also follows the archive's references
to make the dictionary of values, the work the keyed unarchiver does; "dumps" writes the
property list back.
"""
import datetime
import plistlib
import sys
import timeit

REFERENCE_DATE = datetime.datetime(2001, 1, 1)


def objects_of(archive):
    objects = archive["$objects"]
    made = {}

    def resolve(uid):
        index = uid.data
        if index in made:
            return made[index]
        entry = objects[index]
        if index == 0:
            value = None
        elif not isinstance(entry, dict):
            value = entry
        else:
            name = objects[entry["$class"].data]["$classname"]
            if name in ("NSArray", "NSMutableArray"):
                value = [resolve(u) for u in entry["NS.objects"]]
            elif name in ("NSDictionary", "NSMutableDictionary"):
                value = {resolve(k): resolve(v) for k, v in zip(entry["NS.keys"], entry["NS.objects"])}
            elif name == "NSDate":
                value = REFERENCE_DATE + datetime.timedelta(seconds=entry["NS.time"])
            else:
                raise ValueError("unexpected class " + name)
        made[index] = value
        return value

    return resolve(archive["$top"]["root"])


path = sys.argv[1] if len(sys.argv) > 1 else "build/bench-inputs/keyed-archive-10000.plist"
data = open(path, "rb").read()
archive = plistlib.loads(data)
entries = len(objects_of(archive))
runs = 5
loads = min(timeit.repeat(lambda: plistlib.loads(data), number=1, repeat=runs))
objects = min(timeit.repeat(lambda: objects_of(plistlib.loads(data)), number=1, repeat=runs))
dumps = min(timeit.repeat(lambda: plistlib.dumps(archive, fmt=plistlib.FMT_BINARY, sort_keys=False),
                          number=1, repeat=runs))
print("plistlib, keyed archive of %d entries (%d bytes): loads %.1f ms, loads + objects %.1f ms, "
      "dumps %.1f ms" % (entries, len(data), loads * 1e3, objects * 1e3, dumps * 1e3))
