#pragma once
// The published site's fixed files, embedded from core/templates/ when the
// library is built.
#include <string_view>

namespace tovani::bundle::templates {

// The gallery page: one line of HTML with the page placeholders and the
// navigation slot that the Worker fills.
std::string_view page_html();
// "/style.css", byte for byte.
std::string_view style_css();
// "/gallery.js", byte for byte.
std::string_view gallery_js();
// The Worker module with its four data placeholders.
std::string_view worker_js();

}  // namespace tovani::bundle::templates
