#pragma once
// What a publish puts online of a gallery and of the site profile. The
// edits that mark a gallery or the profile as changed and the deploy
// completion that marks them unchanged read this one definition, so an edit
// that changes nothing the site shows (the same title typed again, a
// passcode of a public gallery, blanks the site trims) never asks for a
// publish, and a completion never calls an edit published that the site
// lacks.
#include "model/workspace.hpp"

namespace tovani::app {

// The gallery's page and listing as a publish would build them: its trimmed
// slug, title and description, its visibility, the trimmed passcode of a
// private gallery, its expiry choice and its photos in order.
bool same_published_content(const model::Gallery& a, const model::Gallery& b);
// The profile's three texts, as the site's header shows them.
bool same_published_content(const model::SiteProfile& a, const model::SiteProfile& b);

}  // namespace tovani::app
