set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_COMPILE_WARNING_AS_ERROR ${PALISK_WERROR})

add_compile_options(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion
                    -Wno-missing-field-initializers -fstack-protector-strong)
add_link_options(-fuse-ld=mold -Wl,--as-needed -Wl,-z,relro,-z,now)

if(PALISK_SANITIZER)
    # GCC warns that ThreadSanitizer cannot model the memory fences inside Asio.
    add_compile_options(-fsanitize=${PALISK_SANITIZER} -fno-sanitize-recover=all -Og -g1
                        $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
    add_compile_definitions(_GLIBCXX_ASSERTIONS PALISK_SANITIZED)
    add_link_options(-fsanitize=${PALISK_SANITIZER})
endif()

include_directories(${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)

# add_layer(<name> <folder> <link arguments>...): a static library of every source in the folder.
function(add_layer name folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} ${ARGN})
    target_precompile_headers(${name} REUSE_FROM precompiled)
endfunction()

# embed_text(<target> <file> <name>): defines `vesk::<name>` as the text of the file.
function(embed_text target file name)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    file(CONFIGURE OUTPUT ${name}.cpp @ONLY CONTENT [[
namespace vesk {
extern const char* const @name@ = R"embedded(@text@)embedded";
}
]])
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
endfunction()
