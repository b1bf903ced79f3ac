# cfgset.com for DOS, built on Linux: clang's 16-bit code (with 32-bit
# operands, so for a 386 or later) linked by ld.lld into a flat .COM of
# the tiny model (src/dos/com.ld).  No C or C++ library is linked; the
# header-only parts of the host's libstdc++ compile as they are, and
# src/dos brings the rest.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CFGSET_DOS ON)

find_program(CFGSET_DOS_CXX NAMES clang++-14 clang++ REQUIRED)
find_program(CFGSET_DOS_LD NAMES ld.lld-14 ld.lld REQUIRED)
set(CMAKE_CXX_COMPILER ${CFGSET_DOS_CXX})
set(CMAKE_LINKER ${CFGSET_DOS_LD})

# The host's libstdc++ headers (the newest), and its glibc headers for the
# declarations they pull in; a 32-bit target asks for gnu/stubs-32.h,
# which an x86-64 host lacks, so an empty one stands in (CMakeLists.txt).
file(GLOB CFGSET_DOS_CXX_DIRS LIST_DIRECTORIES true /usr/include/c++/*)
list(SORT CFGSET_DOS_CXX_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET CFGSET_DOS_CXX_DIRS 0 CFGSET_DOS_CXX_DIR)
get_filename_component(CFGSET_DOS_CXX_VERSION ${CFGSET_DOS_CXX_DIR} NAME)

set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -mregparm=3 -fno-exceptions -fno-rtti -fno-pic \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -mno-sse -mno-mmx \
-ffunction-sections -fdata-sections \
-isystem ${CFGSET_DOS_CXX_DIR} \
-isystem /usr/include/x86_64-linux-gnu/c++/${CFGSET_DOS_CXX_VERSION} \
-isystem /usr/include/x86_64-linux-gnu")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --gc-sections <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
