# Fake ROM zips with forged CRC-32s (not shipped in the program).
find_package(ZLIB REQUIRED)
add_library(ostrel_forged_zips STATIC ${CMAKE_CURRENT_LIST_DIR}/forged_zips.cpp)
target_include_directories(ostrel_forged_zips PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(ostrel_forged_zips PUBLIC ostrel_roms ZLIB::ZLIB)
