# Read after project(): MinGW's platform setup prefers import libraries (.dll.a), which would tie
# the program to DLLs such as zlib1.dll; the Windows build links static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)
