// The connected part of the settings' hosting section: where the site is
// served (the account's default Workers domain or a custom domain), the
// custom-domain binding with its outcome, the file-limit notice and the
// disconnect button.
#include <string>
#include <utility>

#include "app/studio_app.hpp"
#include "cloudflare/domain_rules.hpp"
#include "views/overlays/settings_buttons.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;
using Kind = cloudflare::AttachOutcome::Kind;

Div segment(ElementId id, std::string label, bool selected) {
  Div s = views::segment_option(std::move(id), std::move(label));
  if (selected) return std::move(s).bg(pal::kButton).text_color(pal::kText);
  return std::move(s).text_color(pal::kTextSecondary).hover(looks::text_hover);
}

Div outcome_text(Color color, std::string text) {
  return div().id("domain-outcome").text_size(rem(0.75f)).text_color(color).child(std::move(text));
}

}  // namespace

// The segmented switch and the rows under it follow use_custom_domain_choice. The switch-back row
// and bound follow workspace.use_custom_domain, so the default mode can be on screen while the
// workspace still stores a custom domain. Rows are appended to the given section, which is then
// returned.
Div StudioApp::render_hosting_connected(Div section, Window&, Context<StudioApp>& cx) {
  // All comparisons below use the normalized typed text, never the raw field content.
  const std::string typed = cloudflare::normalize_domain(domain_input.read(cx.app()).content());
  // An empty field is never bound, even when domain_outcome_host is empty too; the emptiness check
  // stops "" from matching "".
  const bool bound = workspace.use_custom_domain && !typed.empty() && typed == domain_outcome_host;
  // The file estimate is taken at the app clock's current time, in Unix seconds.
  const std::uint64_t estimate = estimate_online_files(unix_seconds(cx.app().clock()));

  section.child(div()
                    .id("domain-mode")
                    .flex_row()
                    .p(px(3))
                    .gap(rem(0.25f))
                    .rounded(7)
                    .bg(pal::kWindow)
                    .border(1)
                    .border_color(pal::kButtonBorder)
                    .child(segment("btn-domain-default", "默认域名", !use_custom_domain_choice)
                               .on_click(views::click_to<&StudioApp::on_click_domain_default>(cx)))
                    .child(segment("btn-domain-custom", "自定义域名", use_custom_domain_choice)
                               .on_click(views::click_to<&StudioApp::on_click_domain_custom>(cx))));

  if (!use_custom_domain_choice) {
    // Shows the stored Workers domain, trimmed; when that is blank, placeholder_host() is shown
    // instead.
    std::string host = views::trimmed(workspace.worker_domain);
    if (host.empty()) {
      host = placeholder_host();
    }
    section.child(views::inset_row("default-host")
                      .text_size(rem(0.75f))
                      .text_color(pal::kTextSecondary)
                      .child(std::move(host)));
    // The switch-back row appears only while the workspace still stores a custom domain. Its
    // button is disabled while any hosting job runs, and its label changes during a domain change.
    if (workspace.use_custom_domain) {
      section.child(div()
                        .id("switch-back-row")
                        .flex_row()
                        .items_center()
                        .justify_between()
                        .gap(rem(0.5f))
                        .child(div()
                                   .text_size(rem(0.75f))
                                   .text_color(pal::kWarning)
                                   .child("切回默认域名后，原自定义域名将自动解绑下线"))
                        .child(views::dark_button("btn-activate-default",
                                                  jobs.running(HostingJob::DomainChange) ? "切换中…" : "切回默认域名",
                                                  px(5), rem(0.75f), !hosting_job_running(),
                                                  views::click_to<&StudioApp::on_click_activate_default>(cx))));
    }
  } else {
    // The bind button's label and state are decided in priority order: a running domain change,
    // then a deploy, then the outcome of a bound domain, then whether anything is typed. Example:
    // a bound domain with a Pending outcome and no job running gets the check label, and the
    // button stays enabled.
    std::string bind_label = "绑定并启用";
    bool bind_enabled = true;
    if (jobs.running(HostingJob::DomainChange)) {
      bind_label = "处理中…";
      bind_enabled = false;
    } else if (jobs.running(HostingJob::Deploy)) {
      // A deploy disables the button but keeps the default label.
      bind_enabled = false;
    } else if (bound && domain_outcome && domain_outcome->kind == Kind::Live) {
      bind_label = "重新检测";
    } else if (bound && domain_outcome && domain_outcome->kind == Kind::Pending) {
      bind_label = "检测生效";
    } else if (!bound) {
      bind_enabled = !typed.empty();
    }
    section.child(div()
                      .id("domain-input-row")
                      .flex_row()
                      .items_center()
                      .gap(rem(0.5f))
                      .child(div().flex_1().min_w(px(0)).child(view(domain_input)))
                      .child(views::dark_button("btn-bind-domain", std::move(bind_label), px(6), rem(0.75f), bind_enabled,
                                                views::click_to<&StudioApp::on_click_bind_domain>(cx))));

    // With no outcome yet, the hint that the default Workers domain goes offline shows only while
    // nothing is bound; a bound domain without an outcome adds nothing here.
    if (!domain_outcome) {
      if (!bound) {
        section.child(outcome_text(pal::kTextMuted, "启用后默认 " + std::string(cloudflare::kWorkersDefaultDomain) + " 将自动下线"));
      }
    } else {
      // The stored outcome is shown even when the typed domain differs from domain_outcome_host.
      // Every kind gets one element with the id domain-outcome.
      switch (domain_outcome->kind) {
        case Kind::Live: section.child(outcome_text(pal::kSuccessText, "已生效（默认域名已下线）")); break;
        case Kind::Pending:
          section.child(outcome_text(pal::kWarning, "已提交绑定并下线默认域名，HTTPS 证书约 30 秒内生效"));
          break;
        case Kind::MissingPermission:
          section.child(div()
                            .id("domain-outcome")
                            .flex_row()
                            .items_center()
                            .gap(rem(0.5f))
                            .text_size(rem(0.75f))
                            .child(div().text_color(pal::kWarning).child("当前 Token 缺少域名绑定权限"))
                            .child(div()
                                       .id("btn-reauth-cf-token")
                                       .text_color(pal::kLink)
                                       .cursor_pointer()
                                       .on_click(views::click_to<&StudioApp::on_click_reauth_cf_token>(cx))
                                       .child("重新获取 Token ↗")));
          break;
        case Kind::NoMatchingZone:
          // NoMatchingZone puts domain_outcome->text inside a sentence, while Failed shows that
          // text as the whole message.
          section.child(outcome_text(
              pal::kWarning, "账号下未找到 " + domain_outcome->text + " 对应的 Cloudflare 域名，请先将域名接入 Cloudflare"));
          break;
        case Kind::NotFound:
          section.child(outcome_text(pal::kWarning, "请先发布任意 1 个画廊，发布时会自动绑定并关闭默认域名"));
          break;
        case Kind::Failed: section.child(outcome_text(pal::kWarning, domain_outcome->text)); break;
      }
    }
  }

  // The notice appears in both domain modes once the estimate reaches kFileNoticeFrom, and it
  // shows the estimate against kFreePlanFileLimit.
  if (estimate >= views::kFileNoticeFrom) {
    section.child(div()
                      .id("hosting-file-notice")
                      .text_size(rem(0.75f))
                      .text_color(pal::kWarning)
                      .child("免费托管已用 " + std::to_string(estimate) + " / " + std::to_string(views::kFreePlanFileLimit) + " 个文件，建议撤下较早画廊释放额度"));
  }
  // The disconnect button is always enabled, even while a hosting job runs.
  section.child(div().flex_row().gap(rem(0.5f)).child(
      views::dark_button("btn-disconnect-cf", "断开连接", rem(0.25f), rem(0.75f), true,
                         views::click_to<&StudioApp::on_click_disconnect_cf>(cx))));
  return section;
}

}  // namespace tovani::app
