#pragma once
// The workspace file's text: a two-space indented JSON object with every
// key in declared order, and the strict reading of it.
#include <string>
#include <string_view>

#include "model/error.hpp"
#include "model/workspace.hpp"

namespace tovani::model {

// The file text (UTF-8, no byte-order mark, no final newline). Fails with
// CoreError::Json "path contains invalid UTF-8 characters" when a folder
// path is not valid UTF-8; that is its only failure.
Result<std::string> write_workspace_state(const WorkspaceState& state);

// The workspace held by `bytes`, or CoreError::Json naming the first rule
// the text breaks; never a partly read workspace.
Result<WorkspaceState> read_workspace_state(std::string_view bytes);

// The JSON texts of the enumerations ("public", "7d", ...).
std::string_view json_text(Visibility visibility);
std::string_view json_text(Expiry expiry);

}  // namespace tovani::model
