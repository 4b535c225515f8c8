#pragma once
// JSON literals for the published site. Every JSON literal the builder
// writes ends up inside HTML or JavaScript source, so besides the standard
// escapes it writes "<", ">", "&", U+2028 and U+2029 as \u escapes: no text of
// the user can then close a script element, open a comment or end a
// JavaScript string literal. Whole JSON documents are written with
// json::Writer and json::Escaping::ScriptSafe, which escapes the same way.
#include <string>
#include <string_view>

namespace tovani::bundle {

// `text` as a JSON string. Bytes that are not valid UTF-8 are written as
// U+FFFD, so the result is always valid JSON.
std::string json_string(std::string_view text);

}  // namespace tovani::bundle
