// Keeps the library non-empty until its first module lands.
namespace qv_placeholder { int unused = 0; }
