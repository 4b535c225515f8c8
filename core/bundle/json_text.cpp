/*
 * Quotes one text as a JSON string, using the shared writer's script-safe escaping.
 */
#include "bundle/json_text.hpp"

#include "util/json_writer.hpp"

namespace tovani::bundle {

std::string json_string(std::string_view text) { return json::quote(text, json::Escaping::ScriptSafe); }

}  // namespace tovani::bundle
