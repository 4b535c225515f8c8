// The publish popover: the active gallery's visibility, link path, passcode
// and expiry, its publishing state, the file-limit notice, and the actions
// that follow from the state (publish, copy the link, open it, withdraw).
#include <string>
#include <utility>
#include <vector>

#include "app/studio_app.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

Div caption(std::string text) {
  return div().text_size(rem(0.75f)).text_color(pal::kTextSecondary).child(std::move(text));
}

Div section() { return div().flex_col().gap(rem(0.25f)); }

Div small_line(ElementId id, Color color, std::string text) {
  return div().id(std::move(id)).text_size(rem(0.75f)).text_color(color).child(std::move(text));
}

const char* expiry_label(model::Expiry e) {
  switch (e) {
    case model::Expiry::SevenDays: return "7 天";
    case model::Expiry::ThirtyDays: return "30 天";
    case model::Expiry::Never: break;
  }
  return "长期有效";
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

std::string published_label() { return "已发布"; }

// One option of the visibility switch.
AnyElement render_visibility_option(model::Visibility value, model::Visibility current, Context<StudioApp>& cx) {
  const char* id = "vis-public";
  const char* label = "公开";
  if (value == model::Visibility::Unlisted) id = "vis-unlisted", label = "仅凭链接";
  if (value == model::Visibility::Private) id = "vis-private", label = "私密口令";
  Div option = views::segment_option(id, label).on_click(
      cx.listener([value](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
        me.on_click_visibility_option(value, e, w, c);
      }));
  if (value == current) return std::move(option).bg(pal::kOn).text_color(pal::kText);
  return std::move(option).text_color(pal::kTextSecondary);
}

// One row of the expiry chooser.
AnyElement render_expiry_option(model::Expiry value, model::Expiry current, Context<StudioApp>& cx) {
  const char* id = value == model::Expiry::SevenDays ? "exp-7d" : value == model::Expiry::ThirtyDays ? "exp-30d" : "exp-never";
  Div option = div()
                   .id(id)
                   .py(rem(0.25f))
                   .px(rem(0.5f))
                   .rounded(4)
                   .text_size(rem(0.75f))
                   .cursor_pointer()
                   .on_click(cx.listener([value](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                     me.on_click_expiry_option(value, e, w, c);
                   }))
                   .child(expiry_label(value));
  if (value == current) return std::move(option).bg(pal::kAccentTint).text_color(pal::kText);
  return std::move(option).text_color(pal::kTextSecondary).hover(looks::dark_button_hover);
}

}  // namespace

AnyElement StudioApp::render_publish_popover(Window&, Context<StudioApp>& cx) {
  const model::Gallery* active_ptr = active_gallery();
  if (!active_ptr) return div();
  const model::Gallery& g = *active_ptr;
  const std::uint64_t now = unix_seconds(cx.app().clock());

  const std::string passcode = views::trimmed(g.passcode);
  const bool is_private = g.visibility == model::Visibility::Private;
  const bool passcode_missing = is_private && passcode.empty();
  std::vector<std::string> shared_titles;
  if (is_private && !passcode.empty()) shared_titles = shared_passcode_titles(g, passcode, now);
  const bool no_photos = g.items.empty();
  const bool expired = link_expired(g, now);
  const bool needs_publish = (!g.published || expired || g.dirty) ? true : workspace.site_profile_dirty;
  const std::uint64_t estimate = estimate_publish_files(now);
  const std::optional<std::string> slug_problem = slug_error(g);
  const bool can_publish = cf_connected && !hosting_job_running() && !passcode_missing && !slug_problem && !no_photos;
  // Withdrawing while not connected is local and deploys nothing, so only a
  // deploy that runs holds it up then.
  const bool can_withdraw = cf_connected ? !hosting_job_running() : !deploying;

  std::optional<std::string> hint;
  if (no_photos) {
    hint = "至少选入 1 张照片后可发布";
  } else if (!g.published) {
    hint = "发布后可复制有效链接";
  } else if (expired) {
    hint = "链接已过期，重新发布后生效";
  } else if (g.dirty) {
    hint = "有未发布改动，请先发布更新";
  } else if (slug_problem) {
    hint = *slug_problem;
  } else if (passcode_missing) {
    hint = "私密画廊必须设置访问口令";
  }

  std::string state_text;
  Color state_color = pal::kText;
  if (g.published && expired) {
    state_text = "已过期";
    state_color = pal::kWarning;
  } else if (g.published && needs_publish) {
    state_text = "有未发布改动";
  } else if (g.published && g.expires_at_epoch) {
    state_text = "有效至 " + *format_date_ymd(g.expires_at_epoch);
  } else if (g.published) {
    state_text = g.published_at ? *g.published_at : published_label();
  } else {
    state_text = g.published_at ? *g.published_at : std::string("草稿");
  }

  Div card = views::popover_card("publish-popover", 310);
  card.right(px(12));

  // Visibility.
  card.child(section().child(caption("可见范围")).child(div()
                                                         .id("vis-options")
                                                         .flex_row()
                                                         .p(px(2))
                                                         .rounded(7)
                                                         .bg(pal::kOptionFrame)
                                                         .border(1)
                                                         .border_color(pal::kButtonBorder)
                                                         .child(render_visibility_option(model::Visibility::Public, g.visibility, cx))
                                                         .child(render_visibility_option(model::Visibility::Unlisted, g.visibility, cx))
                                                         .child(render_visibility_option(model::Visibility::Private, g.visibility, cx))));

  // Link path.
  Div link = section().child(caption("链接路径")).child(
      div()
          .flex_row()
          .items_center()
          .gap(rem(0.25f))
          .child(div().id("slug-field").flex_1().min_w(px(0)).child(view(slug_input)))
          .child(views::dark_button("btn-pub-rand", "随机", px(6), rem(0.5f), true,
                                    views::click_to<&StudioApp::on_click_regenerate_slug>(cx))));
  if (slug_problem) {
    link.child(small_line("slug-error", pal::kDangerText, *slug_problem));
  } else {
    link.child(small_line("link-preview", pal::kTextMuted,
                          "https://" + published_host() + "/g/" + views::trimmed(g.slug) + "/"));
  }
  card.child(std::move(link));

  // Passcode.
  if (is_private) {
    Div copy = views::dark_button("btn-copy-passcode", "复制", px(6), rem(0.75f), !passcode.empty(),
                                  views::click_to<&StudioApp::on_click_copy_passcode>(cx));
    Div pass = section().child(caption("访问口令")).child(div()
                                                             .flex_row()
                                                             .items_center()
                                                             .gap(rem(0.5f))
                                                             .child(div().flex_1().min_w(px(0)).child(view(passcode_input)))
                                                             .child(std::move(copy)));
    if (passcode_missing) pass.child(small_line("passcode-missing", pal::kDangerText, "私密画廊必须设置访问口令"));
    if (!shared_titles.empty()) {
      pass.child(small_line("passcode-shared", pal::kWarning, "与「" + join(shared_titles, "、") + "」共用口令，解锁后互通"));
    }
    card.child(std::move(pass));
  }

  // Expiry (a public gallery has none to choose).
  if (g.visibility != model::Visibility::Public) {
    Div expiry = section().child(caption("有效期")).child(
        div()
            .id("btn-pub-exp")
            .py(px(6))
            .px(rem(0.5f))
            .rounded(6)
            .bg(pal::kInset)
            .border(1)
            .border_color(pal::kButtonBorder)
            .flex_row()
            .items_center()
            .justify_between()
            .text_size(rem(0.75f))
            .text_color(pal::kText)
            .cursor_pointer()
            .on_click(views::click_to<&StudioApp::on_click_toggle_expiry_menu>(cx))
            .child(expiry_label(g.expires))
            .child(div().text_color(pal::kTextMuted).child("▾")));
    if (expiry_menu_open) {
      expiry.child(div()
                       .id("expiry-menu")
                       .mt(rem(0.25f))
                       .p(rem(0.25f))
                       .rounded(6)
                       .bg(pal::kTitleBar)
                       .border(1)
                       .border_color(pal::kFloatingBorder)
                       .flex_col()
                       .gap(rem(0.25f))
                       .child(render_expiry_option(model::Expiry::Never, g.expires, cx))
                       .child(render_expiry_option(model::Expiry::SevenDays, g.expires, cx))
                       .child(render_expiry_option(model::Expiry::ThirtyDays, g.expires, cx)));
    }
    card.child(std::move(expiry));
  }

  // Hosting missing.
  if (!cf_connected) {
    card.child(div()
                   .id("hosting-missing")
                   .flex_row()
                   .items_center()
                   .gap(rem(0.25f))
                   .text_size(rem(0.75f))
                   .text_color(pal::kWarning)
                   .child("未配置在线托管，")
                   .child(div()
                              .id("btn-pub-goto-settings")
                              .text_color(pal::kLink)
                              .cursor_pointer()
                              .on_click(views::click_to<&StudioApp::on_click_goto_settings>(cx))
                              .child("前往设置")));
  }

  // Status.
  card.child(div()
                 .id("publish-status")
                 .flex_row()
                 .justify_between()
                 .text_size(rem(0.75f))
                 .child(div().text_color(pal::kTextMuted).child("发布状态"))
                 .child(div().id("publish-state").text_color(state_color).child(std::move(state_text))));

  // File-count notice.
  if (estimate >= views::kFileNoticeFrom) {
    if (estimate > views::kFreePlanFileLimit) {
      card.child(small_line("file-notice", pal::kDangerText,
                            "预计共 " + std::to_string(estimate) + " / " + std::to_string(views::kFreePlanFileLimit) + " 个文件，超出免费上限，请先撤下较早画廊"));
    } else {
      card.child(small_line("file-notice", pal::kWarning,
                            "免费托管预计占用 " + std::to_string(estimate) + " / " + std::to_string(views::kFreePlanFileLimit) + " 个文件，建议撤下较早画廊释放额度"));
    }
  }

  // Publish.
  if (needs_publish) {
    std::string label = deploy_runs_for(DeployAction::Kind::Publish, g.id) ? "发布中…"
                        : !g.published                                      ? "发布画廊"
                        : expired                                           ? "重新发布"
                                                                            : "发布更新";
    Div publish = div()
                      .id("btn-do-publish")
                      .w_full()
                      .py(px(7))
                      .rounded(6)
                      .bg(pal::kAccent)
                      .flex_row()
                      .center()
                      .text_size(rem(0.75f))
                      .text_color(pal::kText)
                      .child(std::move(label));
    card.child(views::enabled_or_dimmed(std::move(publish), can_publish, nullptr,
                                        views::click_to<&StudioApp::on_click_do_publish>(cx)));
  }

  // Share row.
  Div copy_share = div()
                       .id("btn-copy-share")
                       .flex_1()
                       .py(px(7))
                       .rounded(6)
                       .flex_row()
                       .center()
                       .text_size(rem(0.75f))
                       .text_color(pal::kText)
                       .child(is_private ? "复制链接与口令" : "复制分享链接");
  if (g.published && !needs_publish) {
    copy_share.bg(pal::kAccent);
  } else {
    copy_share.bg(pal::kButton).border(1).border_color(pal::kButtonBorder);
  }
  Div share_row = div().id("share-row").w_full().flex_row().gap(rem(0.5f)).child(
      views::enabled_or_dimmed(std::move(copy_share), !hint.has_value(), nullptr,
                               views::click_to<&StudioApp::on_click_copy_share>(cx)));
  if (g.published && !expired) {
    share_row.child(div()
                        .id("btn-open-browser")
                        .flex_shrink_0()
                        .py(px(7))
                        .px(rem(0.75f))
                        .rounded(6)
                        .bg(pal::kButton)
                        .border(1)
                        .border_color(pal::kButtonBorder)
                        .flex_row()
                        .center()
                        .text_size(rem(0.75f))
                        .text_color(pal::kText)
                        .whitespace_nowrap()
                        .cursor_pointer()
                        .hover(looks::dark_button_hover)
                        .on_click(views::click_to<&StudioApp::on_click_open_in_browser>(cx))
                        .child("浏览器打开 ↗"));
  }
  card.child(std::move(share_row));

  if (hint) card.child(small_line("publish-hint", pal::kTextMuted, *hint).w_full().text_center());

  // Withdrawal.
  if (g.published) {
    if (!unpublish_confirm) {
      card.child(div()
                     .id("btn-unpublish")
                     .w_full()
                     .py(rem(0.25f))
                     .flex_row()
                     .center()
                     .text_size(rem(0.75f))
                     .text_color(pal::kTextMuted)
                     .cursor_pointer()
                     .hover(looks::danger_text_hover)
                     .on_click(views::click_to<&StudioApp::on_click_unpublish>(cx))
                     .child(expired ? "转为本地草稿" : "从线上撤回下线"));
    } else {
      std::string label = deploy_runs_for(DeployAction::Kind::Withdraw, g.id) ? (expired ? "处理中…" : "撤回中…")
                                                                              : (expired ? "确认转为本地草稿" : "确认撤回下线");
      Div confirm = div()
                        .id("btn-unpublish-confirm")
                        .w_full()
                        .py(rem(0.25f))
                        .rounded(6)
                        .bg(pal::kDangerTint)
                        .flex_row()
                        .center()
                        .text_size(rem(0.75f))
                        .text_color(pal::kDangerText)
                        .child(std::move(label));
      card.child(views::enabled_or_dimmed(std::move(confirm), can_withdraw, nullptr,
                                          views::click_to<&StudioApp::on_click_unpublish_confirm>(cx)));
    }
  }
  return card;
}

}  // namespace tovani::app
