#pragma once
// The gallery page rendered from the embedded page template.
#include <span>
#include <string>
#include <string_view>

#include "bundle/site_data.hpp"

namespace tovani::bundle {

struct PageInput {
  std::string_view title;        // trimmed
  std::string_view description;  // trimmed
  const SiteText& site;
  std::span<const PagePhoto> photos;
};

std::string render_gallery_page(const PageInput& page);

// The sorting select shown on pages with two or more photos.
std::string_view sort_control();

// The page footer, or the empty text when the site has no name, bio or link.
std::string site_footer(const SiteText& site);

}  // namespace tovani::bundle
