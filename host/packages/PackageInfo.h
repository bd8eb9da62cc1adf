#pragma once
/* The package-information record that every package module exports for the loader.
 *
 * Plain C types only, so that a package built by any compiler the host accepts describes
 * itself the same way. A package exports two C symbols:
 *   KovrelPackageInfo  the record below (const TPackageInfo);
 *   Register           void Register(void), the registration procedure (design packages only).
 * Everything the record points at is static data of the package module. */
#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

#if defined(__GNUC__)
/* Protected: the package's own references to its record stay inside it, even when another
 * package that exports the same names (the run-time package does) is loaded globally. */
#define KOVREL_PACKAGE_EXPORT __attribute__((visibility("protected")))
#else
#define KOVREL_PACKAGE_EXPORT
#endif

#define KOVREL_PACKAGE_INFO_SYMBOL "KovrelPackageInfo"
#define KOVREL_PACKAGE_REGISTER_SYMBOL "Register"

/* "KVRP" read as a little-endian word: a record that does not start with it is no record. */
#define KOVREL_PACKAGE_MAGIC 0x5052564Bu
/* Bumped whenever the layout below changes; the loader refuses any other layout. */
#define KOVREL_PACKAGE_FORMAT 1u

/* Package flags. */
#define KOVREL_PF_DESIGN_ONLY 0x0001u /* loaded by the designer only, never by applications */
#define KOVREL_PF_NEVER_BUILD 0x0002u /* the host never rebuilds it implicitly */

/* Unit flags. */
#define KOVREL_UF_MAIN_UNIT 0x0001u    /* the unit that stands for the package itself */
#define KOVREL_UF_PACKAGE_UNIT 0x0002u /* belongs to this package, not taken from another */

/* Resource types, numbered as the host numbers them. */
#define KOVREL_RT_BITMAP 2u
#define KOVREL_RT_RCDATA 10u
#define KOVREL_RT_VERSION 16u

/* Resource names the loader knows. Bitmaps are named by their class name in upper case. */
#define KOVREL_RES_DESCRIPTION "DESCRIPTION"     /* RCDATA: NUL-terminated UTF-16 text */
#define KOVREL_RES_VERSION "VERSIONINFO"         /* VERSION: a TPackageVersionInfo */
#define KOVREL_RES_PACKAGEINFO "PACKAGEINFO"     /* RCDATA: the TPackageInfo record itself */
#define KOVREL_RES_PACKAGEOPTIONS "PACKAGEOPTIONS" /* RCDATA: build settings; not read */

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TPackageUnitProc)(void);

typedef struct TPackageUnitEntry {
  const char* Name;
  uint32_t Flags;
  TPackageUnitProc Initialize; /* may be null */
  TPackageUnitProc Finalize;   /* may be null */
} TPackageUnitEntry;

typedef struct TPackageResource {
  uint32_t Type;
  const char* Name;
  const void* Data;
  uint32_t Size;
} TPackageResource;

typedef struct TPackageInfo {
  uint32_t Magic;  /* KOVREL_PACKAGE_MAGIC */
  uint32_t Format; /* KOVREL_PACKAGE_FORMAT */
  uint32_t Flags;  /* KOVREL_PF_* */
  /* Required packages by file name, in the order they are loaded. */
  uint32_t RequiresCount;
  const char* const* Requires;
  /* Contained units, in the order they are initialized. */
  uint32_t UnitCount;
  const TPackageUnitEntry* Units;
  uint32_t ResourceCount;
  const TPackageResource* Resources;
} TPackageInfo;

#define KOVREL_VERSION_SIGNATURE 0xFEEF04BDu
#define KOVREL_VERSION_TEXT_SIZE 128

/* The version record: self-contained bytes (no pointers), so that it is a resource like any
 * other. Every text is NUL-terminated within its field. */
typedef struct TPackageVersionInfo {
  uint32_t Signature; /* KOVREL_VERSION_SIGNATURE */
  uint16_t FileVersion[4];
  uint16_t ProductVersion[4];
  uint16_t Language; /* 0x0409 US English */
  uint16_t CodePage; /* 1252 */
  char FileVersionText[KOVREL_VERSION_TEXT_SIZE];
  char ProductVersionText[KOVREL_VERSION_TEXT_SIZE];
  char ProductName[KOVREL_VERSION_TEXT_SIZE];
  char FileDescription[KOVREL_VERSION_TEXT_SIZE];
  char CompanyName[KOVREL_VERSION_TEXT_SIZE];
  char LegalCopyright[KOVREL_VERSION_TEXT_SIZE];
} TPackageVersionInfo;

#ifdef __cplusplus
}
#endif
