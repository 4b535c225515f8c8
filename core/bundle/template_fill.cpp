#include "bundle/template_fill.hpp"

#include <vector>

namespace tovani::bundle {

std::string fill_template(std::string_view templ, std::span<const Substitution> substitutions) {
  std::string out;
  std::size_t extra = 0;
  for (const auto& s : substitutions) extra += s.value.size();
  out.reserve(templ.size() + extra);

  // Next occurrence of each placeholder at or after `pos`; refreshed only when
  // passed, so the whole fill stays linear in the template's length.
  std::vector<std::size_t> next(substitutions.size());
  for (std::size_t k = 0; k < substitutions.size(); ++k) next[k] = templ.find(substitutions[k].placeholder);

  std::size_t pos = 0;
  while (true) {
    std::size_t best = std::string_view::npos;
    std::size_t which = 0;
    for (std::size_t k = 0; k < substitutions.size(); ++k) {
      if (next[k] < pos) next[k] = templ.find(substitutions[k].placeholder, pos);
      if (next[k] < best) {
        best = next[k];
        which = k;
      }
    }
    if (best == std::string_view::npos) break;
    out.append(templ.substr(pos, best - pos));
    out.append(substitutions[which].value);
    pos = best + substitutions[which].placeholder.size();
  }
  out.append(templ.substr(pos));
  return out;
}

}  // namespace tovani::bundle
