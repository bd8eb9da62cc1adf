#pragma once
// The file names of the packages the host is built with. A package may require them; the loader
// never looks for them on disk.

inline constexpr char kHostDesignPackage[] = "designide70.bpl";
inline constexpr char kHostVclPackage[] = "vcl70.bpl";
