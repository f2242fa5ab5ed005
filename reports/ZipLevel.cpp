// The deflate level of the workbooks' parts.
//
// libxlsxwriter deflates every part of a workbook at zlib's default level and offers no setting
// for it, while a report's sheet is megabytes of repetitive XML: at the default level its
// compression is about half of a large export's time. At zlib's fastest level the sheet
// compresses about five times faster and the file is about a quarter larger (6.9 MB against
// 5.3 MB for 100,000 report rows), which a workbook of this size bears well.
//
// libxlsxwriter opens each part with minizip's zipOpenNewFileInZip4_64, which it imports from
// minizip's shared library (the build checks that it does; where it does not, this file is left
// out and the workbooks keep the default level). The dynamic linker looks for an imported
// function in the program first, so the definition below, exported by the program, takes those
// calls. It asks for the fastest level where the default was asked and hands every call on to
// minizip's own function, which it finds after itself in the linker's search order or, failing
// that, in minizip's library by name. Every other request goes through unchanged.
#include "ZipLevel.h"

#include <dlfcn.h>
#include <minizip/zip.h>

namespace {

using ZipOpen = decltype(&zipOpenNewFileInZip4_64);

ZipOpen lookUp(void* where) {
    return reinterpret_cast<ZipOpen>(dlsym(where, "zipOpenNewFileInZip4_64"));
}

// minizip's own function: the next definition after the program's, else the one in the library
// libxlsxwriter was linked with.
ZipOpen findMinizipOpen() {
    if (const ZipOpen next = lookUp(RTLD_NEXT))
        return next;
    return reinterpret_cast<ZipOpen>(kuz::minizipLibraryZipOpen());
}

} // namespace

namespace kuz {

void* minizipLibraryZipOpen() {
    // Already loaded, as libxlsxwriter needs it: RTLD_NOLOAD only finds it, and the reference
    // taken here is never given back, as the library stays for the process's life anyway.
    void* library = dlopen(KUZ_MINIZIP_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    return library ? dlsym(library, "zipOpenNewFileInZip4_64") : nullptr;
}

} // namespace kuz

extern "C" __attribute__((visibility("default"))) int
zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* info,
                        const void* localExtra, uInt localExtraSize, const void* globalExtra,
                        uInt globalExtraSize, const char* comment, int method, int level, int raw,
                        int windowBits, int memLevel, int strategy, const char* password,
                        uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64) {
    static const ZipOpen minizip = findMinizipOpen();
    if (!minizip)
        return ZIP_INTERNALERROR; // no minizip in the process, so libxlsxwriter cannot be either
    if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION)
        level = Z_BEST_SPEED;
    return minizip(file, filename, info, localExtra, localExtraSize, globalExtra, globalExtraSize,
                   comment, method, level, raw, windowBits, memLevel, strategy, password,
                   crcForCrypting, versionMadeBy, flagBase, zip64);
}
