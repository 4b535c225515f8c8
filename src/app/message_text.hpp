#pragma once
// Messages with placeholders: each "{}" of the pattern takes the next value,
// in order ("已加入「{}」第 {} 位" with a title and a count).
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovani::app {

std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace tovani::app
