#pragma once
// The eight palette bitmaps of the package, generated at build time from the maps beside this file.

// One bitmap resource: the class name in upper case and its 392-byte device-independent bitmap.
struct TPaletteBitmap {
  const char* ResourceName;
  const unsigned char* Data;
  unsigned Size;
};

// In registration order: TKVRCONNECTION, TKVRDATASET, TKVRQUERY, TKVRSTOREDPROC, TKVRTABLE,
// TKVRUPDATESQL, TKVRSQLPROCESSOR, TKVREVENTS.
extern const TPaletteBitmap kPaletteBitmaps[8];
