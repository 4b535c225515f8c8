/*
 * Checks the text that CoreError::display gives for each error variant: each case pairs a
 * constructed error with its expected string. A second test shows that fields are inserted exactly
 * as given, with no quoting or trimming.
 */
#include "model/error.hpp"

#include <gtest/gtest.h>

namespace tovani {
namespace {

TEST(CoreErrorDisplay, EveryVariantShowsItsText) {
  struct Case {
    CoreError error;
    std::string text;
  };
  // The io case shows the system's message for the error code. A path holding a byte that is not
  // valid UTF-8 is shown with that byte replaced, not dropped.
  const Case cases[] = {
      {CoreError::Image{"bad huffman table"}, "bad huffman table"},
      {CoreError::EmptySlug{}, "链接路径不能为空"},
      {CoreError::InvalidSlug{}, "链接路径仅支持小写字母、数字和连字符"},
      {CoreError::SlugTaken{"paris", "巴黎"}, "链接路径「paris」已被画廊「巴黎」占用"},
      {CoreError::AppDir{"data_local_dir"}, "无法解析应用目录: data_local_dir"},
      {CoreError::UnsupportedPreviewSource{"/p/a\xFF.nef"}, "暂不支持从该源生成预览: /p/a\xEF\xBF\xBD.nef"},
      {CoreError::Keychain{"locked"}, "系统钥匙串操作失败: locked"},
      {CoreError::Bundle{"too many"}, "构建发布站点失败: too many"},
      {CoreError::Cloudflare{"API Token 不能为空"}, "Cloudflare API 错误: API Token 不能为空"},
      {CoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory"},
      {CoreError::Json{"trailing characters"}, "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(CoreErrorDisplay, NothingIsQuotedOrTrimmed) {
  EXPECT_EQ(CoreError(CoreError::SlugTaken{" a ", "\"t\""}).display(), "链接路径「 a 」已被画廊「\"t\"」占用");
}

}  // namespace
}  // namespace tovani
