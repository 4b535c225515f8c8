/*
 * Turns every CoreError alternative into the text the user sees by visiting the variant with
 * Display, and builds Io errors from an error code or from the current errno.
 */
#include "model/error.hpp"

#include <cerrno>

#include "util/text.hpp"

namespace tovani {
namespace {

struct Display {
  std::string operator()(const CoreError::Image& e) const { return e.message; }
  std::string operator()(const CoreError::EmptySlug&) const { return "链接路径不能为空"; }
  std::string operator()(const CoreError::InvalidSlug&) const { return "链接路径仅支持小写字母、数字和连字符"; }
  std::string operator()(const CoreError::SlugTaken& e) const {
    // Both the slug and the gallery title that holds it are quoted in the text.
    return "链接路径「" + e.slug + "」已被画廊「" + e.title + "」占用";
  }
  std::string operator()(const CoreError::AppDir& e) const { return "无法解析应用目录: " + e.directory; }
  std::string operator()(const CoreError::UnsupportedPreviewSource& e) const {
    // The path goes through utf8_lossy, so a native path that is not valid UTF-8 still gives
    // displayable text.
    return "暂不支持从该源生成预览: " + text::utf8_lossy(e.path.native());
  }
  std::string operator()(const CoreError::Keychain& e) const { return "系统钥匙串操作失败: " + e.message; }
  std::string operator()(const CoreError::Bundle& e) const { return "构建发布站点失败: " + e.message; }
  std::string operator()(const CoreError::Cloudflare& e) const { return "Cloudflare API 错误: " + e.message; }
  std::string operator()(const CoreError::Io& e) const { return e.message; }
  std::string operator()(const CoreError::Json& e) const { return e.message; }
};

}  // namespace

CoreError CoreError::io(std::error_code code) { return Io{code, code.message()}; }

CoreError CoreError::io(std::error_code code, std::string message) { return Io{code, std::move(message)}; }

// Reads errno at the call, so it must come before anything else that may set errno.
CoreError CoreError::io_from_errno() { return io(std::error_code(errno, std::system_category())); }

std::string CoreError::display() const { return std::visit(Display{}, value_); }

}  // namespace tovani
