// The shared library adds no code of its own: it re-exports the C entries of the static core.
namespace { [[maybe_unused]] const int tavik_core_shared_unit = 0; }
