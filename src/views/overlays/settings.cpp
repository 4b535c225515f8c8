// The settings card: the site profile, the hosting account, the local photo
// folders, the preview cache and the version with its update check, in one
// card centred over a dimmed window.
#include <string>
#include <utility>

#include "app/studio_app.hpp"
#include "views/overlays/settings_buttons.hpp"
#include "views/palette.hpp"
#include "views/view_text.hpp"
#include "views/widgets.hpp"

namespace tovani::app {

namespace {

using namespace tovani::ui;
namespace pal = views::palette;
namespace looks = views::looks;

// A secondary-coloured label stacked above the input it names.
Div field(std::string label, AnyElement input) {
  return div()
      .flex_col()
      .gap(rem(0.25f))
      .child(div().text_size(rem(0.75f)).text_color(pal::kTextSecondary).child(std::move(label)))
      .child(std::move(input));
}

// Declared here so the folders and cache sections can use these before their definitions at the
// end of the file.
AnyElement render_folder_row(std::size_t i, const std::filesystem::path& folder, std::size_t photo_count,
                             bool unreachable, Context<StudioApp>& cx);
AnyElement render_cache_cap_option(std::uint64_t gb, std::uint64_t current, Context<StudioApp>& cx);

// The header gains an "unpublished changes" notice and a publish button only while the site
// profile is dirty. The button's label follows a running deploy job, and its enabled state follows
// the site-publish verdict.
Div render_profile_section(const StudioApp& app, Context<StudioApp>& cx) {
  const std::uint64_t now = unix_seconds(cx.app().clock());
  Div header = views::section_header("站点署名");
  if (app.workspace.site_profile_dirty) {
    header.child(
        div()
            .flex_row()
            .items_center()
            .gap(rem(0.5f))
            .child(div().id("site-dirty-notice").text_size(rem(0.75f)).text_color(pal::kWarning).child("有未发布改动"))
            .child(views::blue_button("btn-publish-site", app.jobs.running(HostingJob::Deploy) ? "发布中…" : "发布署名",
                                      px(3), rem(0.5f), button_enabled(app.site_publish_verdict(now)),
                                      views::click_to<&StudioApp::on_click_publish_site>(cx))));
  }
  return views::settings_section("settings-profile")
      .child(std::move(header))
      .child(field("名称", view(app.site_name_input)))
      .child(field("简介", view(app.site_bio_input)))
      .child(field("外链", view(app.site_link_input)));
}

// A pill-shaped chip: green "已连接" when an account is connected, plain "未连接" otherwise.
Div render_connection_chip(bool connected) {
  Div chip = div().id("cf-status-chip").py(px(2)).px(rem(0.5f)).rounded(999).border(1).text_size(rem(0.75f));
  if (connected) {
    return std::move(chip).bg(pal::kSuccessFill).border_color(pal::kSuccessBorder).text_color(pal::kSuccessText).child("已连接");
  }
  return std::move(chip).bg(pal::kButton).border_color(pal::kButtonBorder).text_color(pal::kTextSecondary).child("未连接");
}

// Three fixed steps shown under the token field while the guide is toggled open.
Div render_token_guide() {
  return div()
      .id("cf-guide")
      .p(px(10))
      .rounded(7)
      .bg(pal::kInset)
      .border(1)
      .border_color(pal::kDivider)
      .flex_col()
      .gap(rem(0.25f))
      .text_size(rem(0.75f))
      .text_color(pal::kTextSecondary)
      .child("1. 点「获取免费 Token」，登录或免费注册 Cloudflare（无需绑卡）")
      .child("2. 网页已自动选好所需权限，拉到底部点击生成并复制密钥")
      .child("3. 粘贴到上方输入框，点击「验证并连接」即可（密钥仅存本机钥匙串）");
}

// The token entry of the hosting section: while not connected, or while a
// connected account is authorised again.
Div render_token_entry(Div hosting, const StudioApp& app, Context<StudioApp>& cx) {
  // The token is trimmed before the check, so a field holding only spaces counts as blank and
  // keeps the verify button disabled.
  const bool token_blank = views::trimmed(app.token_input.read(cx.app()).content()).empty();
  // The verify button is disabled while the field is blank or a token check is already running,
  // and its label shows the running check. The button that opens the token page is always enabled.
  Div actions =
      div()
          .flex_row()
          .items_center()
          .gap(rem(0.5f))
          .child(views::blue_button("btn-test-cf", app.jobs.running(JobKind::TokenCheck) ? "验证中…" : "验证并连接",
                                    rem(0.25f), rem(0.75f), !token_blank && !app.jobs.running(JobKind::TokenCheck),
                                    views::click_to<&StudioApp::on_click_test_cf>(cx)))
          .child(views::dark_button("btn-open-cf-token", "获取免费 Token ↗", rem(0.25f), rem(0.75f), true,
                                    views::click_to<&StudioApp::on_click_open_cf_token>(cx)));
  // The cancel button appears only while a connected account is being authorised again. It gives a
  // way back to the connected view without entering a new token.
  if (app.token_reentry) {
    actions.child(views::dark_button_look("btn-cancel-cf-reauth", rem(0.25f), rem(0.75f))
                      .text_color(pal::kTextSecondary)
                      .cursor_pointer()
                      .hover(looks::text_hover)
                      .on_click(views::click_to<&StudioApp::on_click_cancel_cf_reauth>(cx))
                      .child("取消"));
  }
  hosting.child(field("API Token", view(app.token_input)))
      .child(std::move(actions))
      .child(div().flex_row().child(div()
                                        .id("btn-toggle-cf-guide")
                                        .text_size(rem(0.75f))
                                        .text_color(pal::kTextSecondary)
                                        .cursor_pointer()
                                        .hover(looks::text_hover)
                                        .on_click(views::click_to<&StudioApp::on_click_toggle_cf_guide>(cx))
                                        .child(app.cf_guide_open ? "收起 3 步指引 ▴" : "首次使用？查看 3 步指引 ▾")));
  // The guide is appended after the toggle, so opening it extends the section downward.
  if (app.cf_guide_open) hosting.child(render_token_guide());
  return hosting;
}

// The header always shows the connection chip. The token entry replaces the connected view when
// there is no connection, and also during re-authorisation even though the account is still
// connected.
Div render_hosting_section(StudioApp& app, Window& window, Context<StudioApp>& cx) {
  Div hosting = views::settings_section("settings-hosting").child(
      views::section_header("在线托管（Cloudflare 免费版）").child(render_connection_chip(app.cf_connected)));
  if (!app.cf_connected || app.token_reentry) return render_token_entry(std::move(hosting), app, cx);
  return app.render_hosting_connected(std::move(hosting), window, cx);
}

Div render_folders_section(StudioApp& app, Context<StudioApp>& cx) {
  Div folders = views::settings_section("settings-folders").child(
      views::section_header("本地照片目录")
          .child(views::dark_button("btn-settings-add-folder", "+ 添加目录", px(3), rem(0.5f), true,
                                    views::click_to<&StudioApp::on_click_add_folder>(cx))));
  // When there are no folders, a note appears and the loop below adds no rows.
  const std::vector<std::filesystem::path>& folder_list = app.workspace.folders;
  if (folder_list.empty()) {
    folders.child(div().id("settings-no-folders").text_size(rem(0.75f)).text_color(pal::kTextMuted).child("尚未添加本地照片目录"));
  }
  // The count list is indexed by folder position, so it needs one entry per folder, in the same
  // order as `workspace.folders`.
  const std::vector<std::size_t>& photo_counts = app.folder_photo_counts();
  for (std::size_t i = 0; i < folder_list.size(); ++i) {
    folders.child(render_folder_row(i, folder_list[i], photo_counts[i], app.folder_unreachable(folder_list[i]), cx));
  }
  return folders;
}

// The version line, with the last update message if there is one. On the right are the check
// button, disabled and relabelled while a check runs, and a download button only once an update is
// known.
Div render_version_block(const StudioApp& app, Context<StudioApp>& cx) {
  Div version_left = div()
                         .id("version-line")
                         .flex_row()
                         .items_center()
                         .gap(rem(0.25f))
                         .text_size(rem(0.75f))
                         .child(div().text_color(pal::kTextMuted).child("tovani v0.1.0"));
  if (app.update_message) {
    version_left.child(div().id("update-message").text_color(pal::kTextSecondary).child(" · " + *app.update_message));
  }
  Div version_right = div().flex_row().items_center().gap(rem(0.5f)).child(views::dark_button(
      "btn-check-update", app.jobs.running(JobKind::UpdateCheck) ? "检查中…" : "检查更新", rem(0.25f), rem(0.5f),
      !app.jobs.running(JobKind::UpdateCheck), views::click_to<&StudioApp::on_click_check_update>(cx)));
  if (app.available_update) {
    version_right.child(views::blue_button("btn-download-update", "前往下载 ↗", rem(0.25f), rem(0.5f), true,
                                           views::click_to<&StudioApp::on_click_download_update>(cx)));
  }
  Div version = div()
                    .id("version-block")
                    .pt(rem(0.75f))
                    .border_t(1)
                    .border_color(pal::kDivider)
                    .flex_col()
                    .gap(rem(0.5f))
                    .child(div()
                               .flex_row()
                               .items_center()
                               .justify_between()
                               .gap(rem(0.5f))
                               .child(std::move(version_left))
                               .child(std::move(version_right)));
  // Update notes are appended after " · " only when they are non-empty. Otherwise the line just
  // names the new version.
  if (app.available_update) {
    const update::UpdateInfo& update = *app.available_update;
    std::string line = update.notes.empty() ? "发现新版本 v" + update.version
                                            : "发现新版本 v" + update.version + " · " + update.notes;
    version.child(div().id("update-available").text_size(rem(0.75f)).text_color(pal::kTextSecondary).child(std::move(line)));
  }
  return version;
}

// There are two cap choices, 10 GB and 20 GB, and the one equal to the stored cap is highlighted.
// Clearing is enabled only while some cache is in use. The version block closes this section.
Div render_cache_section(const StudioApp& app, Context<StudioApp>& cx) {
  Div caps = div().id("cap-options").flex_row().p(px(2)).rounded(6).bg(pal::kOptionFrame).border(1).border_color(pal::kButtonBorder);
  for (std::uint64_t gb : {std::uint64_t{10}, std::uint64_t{20}}) {
    caps.child(render_cache_cap_option(gb, app.workspace.cache_cap_gb, cx));
  }
  return div()
      .id("settings-cache")
      .flex_col()
      .gap(rem(0.5f))
      .pt(px(14))
      .child(views::section_header("本地预览缓存")
                 .child(div().id("cache-usage").text_size(rem(0.75f)).text_color(pal::kTextMuted).child(
                     "已用 " + views::cache_size_text(app.cache_usage_bytes))))
      .child(div()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .child(div().text_size(rem(0.75f)).text_color(pal::kTextSecondary).child("上限"))
                 .child(div()
                            .flex_row()
                            .items_center()
                            .gap(rem(0.5f))
                            .child(std::move(caps))
                            .child(views::dark_button("btn-clear-lru", "清理缓存", rem(0.25f), rem(0.5f),
                                                      app.cache_usage_bytes != 0,
                                                      views::click_to<&StudioApp::on_click_clear_cache>(cx)))))
      .child(render_version_block(app, cx));
}

// The title and the close button. This header does not shrink, so it stays in place while the body
// scrolls.
Div render_settings_header(Context<StudioApp>& cx) {
  return div()
      .id("settings-header")
      .flex_row()
      .items_center()
      .justify_between()
      .flex_shrink_0()
      .py(px(14))
      .px(rem(1.25f))
      .border_b(1)
      .border_color(pal::kButtonBorder)
      .child(div().text_size(rem(0.875f)).text_color(pal::kText).child("设置"))
      .child(views::dark_button("btn-close-settings", "关闭", rem(0.25f), rem(0.5f), true,
                                views::click_to<&StudioApp::on_click_close_settings>(cx)));
}

}  // namespace

// Clicks inside the card stop propagating, so only clicks on the dimmed backdrop around it close
// the settings.
AnyElement StudioApp::render_settings(Window& window, Context<StudioApp>& cx) {
  // The card shrinks (and its body scrolls) to stay inside the backdrop's
  // padding on a short or narrow window.
  Div card = div()
                 .id("settings-card")
                 .w(px(480))
                 .max_w(percent(100))
                 .max_h(px(680))
                 .min_h(px(0))
                 .rounded(12)
                 .bg(pal::kCard)
                 .border(1)
                 .border_color(pal::kFloatingBorder)
                 .shadow(views::large_shadow())
                 .flex_col()
                 .on_click([](const ClickEvent&, Window& w, App&) { w.stop_propagation(); });
  card = views::press_guard(std::move(card));
  card.child(render_settings_header(cx));
  card.child(div()
                 .id("settings-body")
                 // Sized by its content and shrunk (then scrolled) when the
                 // card reaches its maximum height or the window's: a zero
                 // basis would leave the body empty, since the card's own
                 // height is not fixed.
                 .flex_grow(1)
                 .flex_shrink(1)
                 .min_h(px(0))
                 .overflow_y_scroll()
                 .px(rem(1.25f))
                 .pb(rem(1))
                 .flex_col()
                 .child(render_profile_section(*this, cx))
                 .child(render_hosting_section(*this, window, cx))
                 .child(render_folders_section(*this, cx))
                 .child(render_cache_section(*this, cx)));

  // The backdrop covers the whole window, blocks input to what lies beneath, centres the card
  // inside its padding, and closes the settings on a click.
  return div()
      .id("settings-backdrop")
      .absolute()
      .inset(px(0))
      .bg(pal::kSettingsBackdrop)
      .occlude()
      .flex_col()
      .center()
      .p(rem(1.25f))
      .on_click(views::click_to<&StudioApp::on_click_close_settings>(cx))
      .child(std::move(card));
}

namespace {

// One row of the folders section, for the folder at row index i holding
// `photo_count` scanned photos.
AnyElement render_folder_row(std::size_t i, const std::filesystem::path& folder, std::size_t photo_count,
                             bool unreachable, Context<StudioApp>& cx) {
  // The label shows the folder name with its photo count, for example "Photos (42 张)", and is cut
  // off when too long. The remove button does not shrink.
  const auto index = static_cast<std::int64_t>(i);
  Div row = views::inset_row(ElementId("folder-row", index))
                .flex_row()
                .items_center()
                .justify_between()
                .child(div()
                           .id(ElementId("folder-row-label", index))
                           .flex_1()
                           .min_w(px(0))
                           .truncate()
                           .text_size(rem(0.75f))
                           .text_color(pal::kTextSecondary)
                           .child(views::folder_label(folder) + " (" + std::to_string(photo_count) + " 张)"));
  // Beside the label, never cut off by its ellipsis.
  if (unreachable) row.child(views::unreadable_folder_mark(ElementId("folder-row-unreadable", index)));
  // The handler captures the folder path by value. Removal therefore targets the path that was
  // drawn, not a row position that may have changed.
  return std::move(row).child(
      div()
          .id(ElementId("remove-folder", index))
          .flex_shrink_0()
          .py(px(2))
          .px(rem(0.5f))
          .rounded(4)
          .text_size(rem(0.75f))
          .text_color(pal::kTextMuted)
          .cursor_pointer()
          .hover(looks::danger_tint_hover)
          .on_click(cx.listener([folder](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
            me.on_click_remove_folder(folder, e, w, c);
          }))
          .child("移除"));
}

// One cap option, for a cap of `gb` GB; selected when it equals the stored cap.
AnyElement render_cache_cap_option(std::uint64_t gb, std::uint64_t current, Context<StudioApp>& cx) {
  // The id is built from the gigabyte value itself, for example ("cap-btn", 10), so each option
  // keeps its id whatever order the options are drawn in.
  Div option = div()
                   .id(ElementId("cap-btn", static_cast<std::int64_t>(gb)))
                   .py(px(2))
                   .px(rem(0.5f))
                   .rounded(4)
                   .text_size(rem(0.75f))
                   .whitespace_nowrap()
                   .cursor_pointer()
                   .on_click(cx.listener([gb](StudioApp& me, const ClickEvent& e, Window& w, Context<StudioApp>& c) {
                     me.on_click_cache_cap(gb, e, w, c);
                   }))
                   .child(std::to_string(gb) + " GB");
  // An option is highlighted only when it equals the stored cap exactly. A stored cap other than
  // 10 or 20 leaves both options unhighlighted.
  if (gb == current) return std::move(option).bg(pal::kOn).text_color(pal::kText);
  return std::move(option).text_color(pal::kTextSecondary);
}

}  // namespace

}  // namespace tovani::app
