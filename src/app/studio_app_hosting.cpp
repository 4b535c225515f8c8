// Hosting actions: the Cloudflare account, the API token and the domains.
// implemented separately
#include "app/studio_app.hpp"

namespace tovani::app {

TokenCheckResult run_token_check_job(std::string token, const net::Routing&) {
  return {std::move(token), fail(CoreError::Cloudflare{"not built"})};
}
cloudflare::AttachOutcome run_custom_domain_job(const CustomDomainJobInputs&) {
  return cloudflare::AttachOutcome::failed("not built");
}
DefaultDomainJobResult run_default_domain_job(std::string, std::optional<std::string>, std::string,
                                              const net::Routing&) {
  return std::unexpected(std::string("not built"));
}

void StudioApp::connect_cloudflare(Cx&) {}
void StudioApp::on_token_verified(TokenCheckResult, Cx&) {}
void StudioApp::disconnect_cloudflare(Cx&) {}
void StudioApp::on_token_input(const Input&, const text_input::TextInputEvent&, Cx&) {}
void StudioApp::apply_custom_domain(Cx&) {}
void StudioApp::on_custom_domain_done(const std::string&, bool, cloudflare::AttachOutcome, Cx&) {}
void StudioApp::use_default_domain(Cx&) {}
void StudioApp::on_default_domain_done(DefaultDomainJobResult, Cx&) {}
void StudioApp::on_custom_domain_input(const Input&, const text_input::TextInputEvent&, Cx&) {}
void StudioApp::open_token_page(Cx&) {}

void StudioApp::on_click_test_cf(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_open_cf_token(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_toggle_cf_guide(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_reauth_cf_token(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_cancel_cf_reauth(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_disconnect_cf(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_domain_default(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_domain_custom(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_bind_domain(const ui::ClickEvent&, ui::Window&, Cx&) {}
void StudioApp::on_click_activate_default(const ui::ClickEvent&, ui::Window&, Cx&) {}

}  // namespace tovani::app
