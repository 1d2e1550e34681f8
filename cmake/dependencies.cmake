# Every one of these is a Debian package that scripts/setup installs.
find_package(Boost 1.81 REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 3.40 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(utf8proc REQUIRED IMPORTED_TARGET libutf8proc)

add_library(asio INTERFACE)
target_link_libraries(asio INTERFACE Boost::headers)

# A JSON value becomes a C++ value only where the code says so.
add_compile_definitions(JSON_USE_IMPLICIT_CONVERSIONS=0)
set_property(TARGET nlohmann_json::nlohmann_json PROPERTY INTERFACE_COMPILE_DEFINITIONS "")

# The headers that nearly every file includes, compiled once.
file(CONFIGURE OUTPUT precompiled.cpp CONTENT "")
add_library(precompiled OBJECT ${PROJECT_BINARY_DIR}/precompiled.cpp)
target_link_libraries(precompiled PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
target_precompile_headers(precompiled PRIVATE <nlohmann/json.hpp> <fmt/format.h>)
