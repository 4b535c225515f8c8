// Feeds arbitrary bytes to the workspace file reader. A workspace that
// reads must be written and read back to the same workspace, and writing
// that again must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/workspace_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovani::model;
  const auto state = read_workspace_state({reinterpret_cast<const char*>(data), size});
  if (!state) return 0;
  const auto text = write_workspace_state(*state);
  if (!text) std::abort();  // folders read from JSON are always valid UTF-8
  const auto again = read_workspace_state(*text);
  if (!again || !(*again == *state) || write_workspace_state(*again) != text) std::abort();
  return 0;
}
