/*
 * Renders a gallery's HTML page by filling the embedded page template's placeholders. The footer
 * and the sort control are built first as HTML fragments. The title, description and site fields
 * are HTML-escaped before they are substituted, while the photo list goes in as JSON, so every
 * user text reaches the page through one of the two escapings. A missing part becomes an empty
 * substitution, which leaves its placeholder blank.
 */
#include "bundle/page.hpp"

#include <array>

#include "bundle/html.hpp"
#include "bundle/template_fill.hpp"
#include "bundle/templates.hpp"

namespace tovani::bundle {

std::string_view sort_control() {
  return "<div class=\"hero-controls\"><label class=\"sort-wrap\"><select id=\"kva-sort\" aria-label=\"排序方式\">"
         "<option value=\"curated\">精选顺序</option><option value=\"newest\">时间新→旧</option>"
         "<option value=\"oldest\">时间旧→新</option></select>"
         "<span class=\"sort-caret\" aria-hidden=\"true\">▾</span></label></div>";
}

std::string site_footer(const SiteText& site) {
  if (site.name.empty() && site.bio.empty() && site.link.empty()) return {};
  std::string out = "<footer class=\"site-footer\">";
  if (!site.name.empty()) out += "<span class=\"site-name\">" + html_escape(site.name) + "</span>";
  if (!site.bio.empty()) out += "<span class=\"site-bio\">" + html_escape(site.bio) + "</span>";
  if (!site.link.empty()) {
    std::string_view shown = site.link;
    // Only the shown text loses the mailto: prefix. The href keeps the full link, so an address
    // reads as itself but still opens mail.
    if (shown.starts_with("mailto:")) shown.remove_prefix(std::string_view("mailto:").size());
    out += "<a class=\"site-link\" href=\"" + html_escape(site.link) + "\" rel=\"noopener noreferrer\">" +
           html_escape(shown) + "</a>";
  }
  out += "</footer>";
  return out;
}

std::string render_gallery_page(const PageInput& page) {
  std::string page_title(page.title);
  // For example, the title "Spring" with the site name "Studio" gives the window title "Spring ·
  // Studio", while the hero heading keeps only "Spring".
  if (!page.site.name.empty()) page_title += " · " + page.site.name;
  const std::string escaped_page_title = html_escape(page_title);
  const std::string escaped_title = html_escape(page.title);
  std::string og_description;
  std::string hero_desc;
  if (!page.description.empty()) {
    const std::string escaped = html_escape(page.description);
    og_description = "<meta property=\"og:description\" content=\"" + escaped + "\">";
    hero_desc = "<p class=\"hero-desc\">" + escaped + "</p>";
  }
  const std::string footer = site_footer(page.site);
  // The photo list is JSON inside a script element; its writer escapes "<",
  // so it can neither close the element nor look like the navigation slot.
  const std::string photos = photos_json(page.photos);
  const std::array substitutions{
      Substitution{"__KVA_PAGE_TITLE__", escaped_page_title},
      Substitution{"__KVA_OG_DESCRIPTION__", og_description},
      Substitution{"__KVA_TITLE__", escaped_title},
      Substitution{"__KVA_HERO_DESC__", hero_desc},
      Substitution{"__KVA_SORT_CONTROL__", page.photos.size() >= 2 ? sort_control() : std::string_view()},
      Substitution{"__KVA_FOOTER__", footer},
      Substitution{"__KVA_PHOTOS_JSON__", photos},
  };
  return fill_template(templates::page_html(), substitutions);
}

}  // namespace tovani::bundle
