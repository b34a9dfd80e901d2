// A module that ends the process while it is being loaded (its constructor
// aborts), as a broken or hostile program can.
#include <cstdlib>

namespace {
__attribute__((constructor)) void abortWhileLoading() { std::abort(); }
}  // namespace
