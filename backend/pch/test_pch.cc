// The target that compiles the tests' precompiled header (see
// backend/CMakeLists.txt); it has no code of its own.
