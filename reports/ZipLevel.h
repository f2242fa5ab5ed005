#pragma once

// The program's own definition of minizip's zipOpenNewFileInZip4_64, which takes libxlsxwriter's
// calls to set the deflate level (see ZipLevel.cpp), is built only where libxlsxwriter imports
// that function (the build says at configure time which way it went).

namespace kuz {

// minizip's own zipOpenNewFileInZip4_64, looked up by name in minizip's library, where the
// program's definition hands its calls on when the linker's search order holds none after it;
// null when that library is not loaded.
void* minizipLibraryZipOpen();

} // namespace kuz
