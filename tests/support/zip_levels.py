#!/usr/bin/python3
"""Prints, for each part of a zip file (a workbook), its compression method and the deflate
level its writer recorded in the general-purpose flags: normal, maximum, fast or super fast."""
import sys
import zipfile

LEVELS = {0: "normal", 2: "maximum", 4: "fast", 6: "super fast"}
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    method = "deflated" if info.compress_type == zipfile.ZIP_DEFLATED else "stored"
    print("%s\t%s\t%s" % (info.filename, method, LEVELS[info.flag_bits & 6]))
