# The fuzz targets, their sources and libraries: shared by the fuzz build (fuzz/CMakeLists.txt)
# and the replay tests of the normal build (tests/fuzz/CMakeLists.txt).
set(KOVREL_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)
set(KOVREL_FUZZ_TARGETS fuzz_commatext fuzz_request fuzz_module fuzz_tablename fuzz_pixmap fuzz_strictjson fuzz_check
    fuzz_script fuzz_sqltokens fuzz_params fuzz_optionfile fuzz_masking fuzz_statements)

set(fuzz_commatext_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_commatext.cpp)
set(fuzz_commatext_LIBS kovrel_hostclasses)

# The request reader has a source of its own, apart from the command and its database check.
set(fuzz_request_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_request.cpp
    ${CMAKE_SOURCE_DIR}/cli/GenerateRequest.cpp ${CMAKE_SOURCE_DIR}/cli/Output.cpp)
set(fuzz_request_LIBS kovrel_sqlgen kovrel_hostclasses Qt6::Core)
set(fuzz_request_DEFINITIONS KOVREL_VERSION="${PROJECT_VERSION}")

# The statements file reader of check, with the writer of the JSON it reads back.
set(fuzz_statements_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_statements.cpp
    ${CMAKE_SOURCE_DIR}/cli/StatementsFile.cpp ${CMAKE_SOURCE_DIR}/cli/Output.cpp)
set(fuzz_statements_LIBS kovrel_sqlgen kovrel_hostclasses Qt6::Core)
set(fuzz_statements_DEFINITIONS KOVREL_VERSION="${PROJECT_VERSION}")

set(fuzz_module_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_module.cpp)
set(fuzz_module_LIBS kovrelrt)

set(fuzz_tablename_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_tablename.cpp)
set(fuzz_tablename_LIBS kovrelrt)

set(fuzz_pixmap_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_pixmap.cpp)
set(fuzz_pixmap_LIBS kovrel_pixmap)

set(fuzz_strictjson_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_strictjson.cpp)
set(fuzz_strictjson_LIBS kovrel_hostclasses)

set(fuzz_check_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_check.cpp)
set(fuzz_check_LIBS kovrel_check kovrel_hostdb)

# The differential targets read SQL and Params with the engines' own client libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KOVREL_FUZZ_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(KOVREL_FUZZ_LIBPQ REQUIRED IMPORTED_TARGET libpq)

set(fuzz_script_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_script.cpp)
set(fuzz_script_LIBS kovrel_hostdb PkgConfig::KOVREL_FUZZ_SQLITE)

set(fuzz_sqltokens_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_sqltokens.cpp)
set(fuzz_sqltokens_LIBS kovrel_check PkgConfig::KOVREL_FUZZ_SQLITE)

set(fuzz_params_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_params.cpp)
set(fuzz_params_LIBS kovrel_hostdb PkgConfig::KOVREL_FUZZ_LIBPQ Qt6::Core)

set(fuzz_masking_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_masking.cpp)
set(fuzz_masking_LIBS kovrel_hostdb PkgConfig::KOVREL_FUZZ_LIBPQ Qt6::Core)

set(fuzz_optionfile_SOURCES ${KOVREL_FUZZ_DIR}/fuzz_optionfile.cpp)
set(fuzz_optionfile_LIBS kovrel_hostdb)
