#pragma once
// A zip opened read-only through the checked opener: a FIFO, folder or device named like a zip
// is refused at once instead of holding the scan or the import on its open.
#include <zip.h>

#include <string>

namespace m3::roms {

// The archive at path, or null (zip_error, when given, gets libzip's code; 0 when the file
// itself was refused).
zip_t* open_zip(const std::string& path, int* zip_error = nullptr);

}  // namespace m3::roms
