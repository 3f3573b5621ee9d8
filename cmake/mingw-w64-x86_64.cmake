# Cross build for 64-bit Windows with the MinGW-w64 toolchain (POSIX threads variant), statically
# linked so the programs need no DLLs of the toolchain. Tests run under Wine:
#
#   cmake -G Ninja -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win && ctest --test-dir build-win
#
# Each build folder gets a Wine prefix of its own (build-win/wineprefix, made on first use); the
# user's own prefix is never touched.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KAV_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAV_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# localtime_r and the other thread-safe time functions of the MinGW headers.
set(CMAKE_CXX_FLAGS_INIT "-D_POSIX_THREAD_SAFE_FUNCTIONS=200112L")

# ctest (and the test discovery after each link) runs every Windows program through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
