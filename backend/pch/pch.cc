// The target that compiles the backend's precompiled header (see
// backend/CMakeLists.txt); it has no code of its own.
