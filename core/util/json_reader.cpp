#include "util/json_reader.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

namespace tovani::json {
namespace {

enum class TokenKind : std::uint8_t {
  Null, True, False, NegativeInteger, UnsignedInteger, Float, String, BeginObject, BeginArray, Key, End
};

std::unexpected<std::string> error(std::string message) { return std::unexpected(std::move(message)); }

// The library's messages start with a bracketed id such as
// "[json.exception.parse_error.101] "; the rest is the useful part.
std::string without_exception_id(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return std::string(message);
}

// An integer too large for 64 bits reaches us as a float; its spelling
// still shows it was written as an integer.
bool spelled_as_integer(std::string_view spelling) {
  if (spelling.starts_with('-')) spelling.remove_prefix(1);
  return !spelling.empty() && spelling.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

struct Document::Token {
  TokenKind kind;
  // Integers: the value (a negative one as its two's-complement bits).
  // BeginObject/BeginArray: the index just past the matching End, so that
  // skipping a value never walks it.
  std::uint64_t number = 0;
  // BeginObject/BeginArray: the number of members or elements.
  std::size_t count = 0;
  // String, Key and Float: the text (a Float keeps its source spelling).
  std::size_t text_offset = 0;
  std::size_t text_length = 0;
};

struct Document::Storage {
  std::vector<Token> tokens;
  std::string texts;
};

Document::Document() : storage_(std::make_unique<Storage>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const Document::Token& Document::token(std::size_t index) const { return storage_->tokens[index]; }

std::string_view Document::text_of(const Token& token) const {
  return std::string_view(storage_->texts).substr(token.text_offset, token.text_length);
}

namespace {

// Turns the parser's events into the flat token list. The parser itself
// checks the syntax, the strings' UTF-8 and escapes, and that nothing but
// white space follows the value.
class TokenBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  TokenBuilder(std::vector<Document::Token>& tokens, std::string& texts) : tokens_(tokens), texts_(texts) {}

  bool null() override { return value(TokenKind::Null); }
  bool boolean(bool val) override { return value(val ? TokenKind::True : TokenKind::False); }
  // The parser reports a number written with a minus sign as a signed
  // integer (even -0) and every other integer as unsigned; numbers with a
  // fraction or exponent, and integers beyond 64 bits, come as floats.
  bool number_integer(number_integer_t val) override {
    return value(TokenKind::NegativeInteger, static_cast<std::uint64_t>(val));
  }
  bool number_unsigned(number_unsigned_t val) override { return value(TokenKind::UnsignedInteger, val); }
  bool number_float(number_float_t, const string_t& spelling) override {
    return value(TokenKind::Float, 0, spelling);
  }
  bool string(string_t& val) override { return value(TokenKind::String, 0, val); }
  bool binary(binary_t&) override { return false; }  // never produced by JSON text

  bool start_object(std::size_t) override { return open(TokenKind::BeginObject); }
  bool key(string_t& val) override {
    ++tokens_[open_.back()].count;
    add(TokenKind::Key, 0, val);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(TokenKind::BeginArray); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    message_ = without_exception_id(ex.what());
    return false;
  }

  const std::string& message() const { return message_; }

 private:
  void add(TokenKind kind, std::uint64_t number = 0, std::string_view text = {}) {
    Document::Token token{kind, number, 0, texts_.size(), text.size()};
    texts_.append(text);
    tokens_.push_back(token);
  }
  // Counts a value as an element of the array around it (object members
  // are counted by their keys).
  void count_element() {
    if (!open_.empty() && tokens_[open_.back()].kind == TokenKind::BeginArray) ++tokens_[open_.back()].count;
  }
  bool value(TokenKind kind, std::uint64_t number = 0, std::string_view text = {}) {
    count_element();
    add(kind, number, text);
    return true;
  }
  bool open(TokenKind kind) {
    count_element();
    open_.push_back(tokens_.size());
    add(kind);
    return true;
  }
  bool close() {
    add(TokenKind::End);
    tokens_[open_.back()].number = tokens_.size();
    open_.pop_back();
    return true;
  }

  std::vector<Document::Token>& tokens_;
  std::string& texts_;
  std::vector<std::size_t> open_;
  std::string message_;
};

}  // namespace

std::expected<Document, std::string> parse(std::string_view text) {
  // The parser would skip a byte-order mark; the files and answers we read
  // never carry one, so one in front means the text is not what we wrote.
  if (text.starts_with("\xEF\xBB\xBF")) return error("byte-order mark before the JSON value is not allowed");
  // The parser takes a NUL byte for the end of the input, which would let
  // anything after it through; JSON text never holds one (inside a string
  // it must be escaped).
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return error("NUL byte at offset " + std::to_string(nul) + " is not allowed in JSON text");
  }
  Document document;
  TokenBuilder builder(document.storage_->tokens, document.storage_->texts);
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) {
      return error(builder.message().empty() ? std::string("invalid JSON") : builder.message());
    }
  } catch (const std::exception& e) {
    return error(without_exception_id(e.what()));
  }
  return document;
}

// ---- Cursor -------------------------------------------------------------------

Cursor::Cursor(const Document& document) : document_(&document) {}

Cursor::Kind Cursor::kind() const {
  switch (document_->token(position_).kind) {
    case TokenKind::Null: return Kind::Null;
    case TokenKind::True:
    case TokenKind::False: return Kind::Boolean;
    case TokenKind::NegativeInteger: return Kind::NegativeInteger;
    case TokenKind::UnsignedInteger: return Kind::UnsignedInteger;
    case TokenKind::Float: return Kind::Float;
    case TokenKind::String: return Kind::String;
    case TokenKind::BeginObject: return Kind::Object;
    case TokenKind::BeginArray: return Kind::Array;
    case TokenKind::Key:
    case TokenKind::End: break;
  }
  // Readers only ask while the cursor stands on a value.
  std::terminate();
}

std::string Cursor::describe() const {
  const auto& token = document_->token(position_);
  switch (token.kind) {
    case TokenKind::Null: return "null";
    case TokenKind::True: return "boolean `true`";
    case TokenKind::False: return "boolean `false`";
    case TokenKind::NegativeInteger: {
      const auto value = static_cast<std::int64_t>(token.number);
      return "integer `" + (value == 0 ? std::string("-0") : std::to_string(value)) + "`";
    }
    case TokenKind::UnsignedInteger: return "integer `" + std::to_string(token.number) + "`";
    case TokenKind::Float: {
      const auto spelling = document_->text_of(token);
      return (spelled_as_integer(spelling) ? "integer `" : "floating point `") + std::string(spelling) + "`";
    }
    case TokenKind::String: {
      // Long texts are cut at a character boundary; the message only needs
      // to show which value it was.
      auto value = document_->text_of(token);
      constexpr std::size_t kShown = 60;
      if (value.size() <= kShown) return "string \"" + std::string(value) + "\"";
      std::size_t cut = kShown;
      while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
      return "string \"" + std::string(value.substr(0, cut)) + "...\"";
    }
    case TokenKind::BeginObject: return "map";
    case TokenKind::BeginArray: return "sequence";
    case TokenKind::Key:
    case TokenKind::End: break;
  }
  std::terminate();
}

std::string Cursor::type_error(std::string_view expected) const {
  return "invalid type: " + describe() + ", expected " + std::string(expected);
}

Status Cursor::read_string(std::string& out, std::string_view expected) {
  const auto& token = document_->token(position_);
  if (token.kind != TokenKind::String) return error(type_error(expected));
  out.assign(document_->text_of(token));
  ++position_;
  return {};
}

Status Cursor::read_bool(bool& out, std::string_view expected) {
  const auto kind = document_->token(position_).kind;
  if (kind != TokenKind::True && kind != TokenKind::False) return error(type_error(expected));
  out = kind == TokenKind::True;
  ++position_;
  return {};
}

Status Cursor::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  const auto& token = document_->token(position_);
  if (token.kind == TokenKind::NegativeInteger || (token.kind == TokenKind::UnsignedInteger && token.number > max) ||
      (token.kind == TokenKind::Float && spelled_as_integer(document_->text_of(token)))) {
    return error("invalid value: " + describe() + ", expected " + std::string(expected));
  }
  if (token.kind != TokenKind::UnsignedInteger) return error(type_error(expected));
  out = token.number;
  ++position_;
  return {};
}

Status Cursor::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  const auto& token = document_->token(position_);
  bool in_range = false;
  std::int64_t value = 0;
  if (token.kind == TokenKind::NegativeInteger) {
    value = static_cast<std::int64_t>(token.number);
    in_range = value >= min && value <= max;
  } else if (token.kind == TokenKind::UnsignedInteger) {
    in_range = max >= 0 && token.number <= static_cast<std::uint64_t>(max);
    value = static_cast<std::int64_t>(token.number);
  } else if (token.kind != TokenKind::Float || !spelled_as_integer(document_->text_of(token))) {
    return error(type_error(expected));
  }
  if (!in_range) return error("invalid value: " + describe() + ", expected " + std::string(expected));
  out = value;
  ++position_;
  return {};
}

void Cursor::skip() {
  const auto& token = document_->token(position_);
  if (token.kind == TokenKind::BeginObject || token.kind == TokenKind::BeginArray) {
    position_ = static_cast<std::size_t>(token.number);
  } else {
    ++position_;
  }
}

void Cursor::enter_object() { ++position_; }

std::optional<std::string_view> Cursor::next_key() {
  const auto& token = document_->token(position_++);
  if (token.kind == TokenKind::End) return std::nullopt;
  return document_->text_of(token);
}

void Cursor::enter_array() { ++position_; }

bool Cursor::leave_array_if_at_end() {
  if (document_->token(position_).kind != TokenKind::End) return false;
  ++position_;
  return true;
}

std::size_t Cursor::container_size() const { return document_->token(position_).count; }

// ---- Readers ------------------------------------------------------------------

Reader<std::string> text() {
  return [](Cursor& cursor, std::string& out) { return cursor.read_string(out); };
}

Reader<bool> boolean() {
  return [](Cursor& cursor, bool& out) { return cursor.read_bool(out); };
}

Reader<Ignored> ignored() {
  return [](Cursor& cursor, Ignored&) -> Status {
    cursor.skip();
    return {};
  };
}

namespace detail {

Status read_variant(Cursor& cursor, std::string_view expected, const std::vector<std::string>& names,
                    std::size_t& index) {
  const auto lookup = [&](std::string_view name) -> Status {
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
      index = static_cast<std::size_t>(found - names.begin());
      return {};
    }
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) message += (i ? ", `" : "`") + names[i] + "`";
    return error(std::move(message));
  };

  if (cursor.kind() == Cursor::Kind::String) {
    std::string name;
    if (auto status = cursor.read_string(name); !status) return status;
    return lookup(name);
  }
  if (cursor.kind() != Cursor::Kind::Object) return error(cursor.type_error(expected));
  // The object form: exactly one member, the variant's text as key, null as value.
  if (const auto members = cursor.container_size(); members != 1) {
    return error("invalid type: map with " + std::to_string(members) + " members, expected " + std::string(expected));
  }
  cursor.enter_object();
  const auto name = cursor.next_key();
  if (auto status = lookup(*name); !status) return status;
  if (cursor.kind() != Cursor::Kind::Null) return error(cursor.type_error("null for a unit variant"));
  cursor.skip();
  cursor.next_key();  // leaves the object
  return {};
}

Status read_record(Cursor& cursor, std::string_view expected, const std::vector<FieldInfo>& fields,
                   const std::function<Status(std::size_t)>& read_field) {
  std::vector<bool> seen(fields.size(), false);
  const auto read_one = [&](std::size_t i) -> Status {
    seen[i] = true;
    if (fields[i].presence == Presence::Optional && cursor.kind() == Cursor::Kind::Null) {
      cursor.skip();
      return {};
    }
    return read_field(i);
  };

  if (cursor.kind() == Cursor::Kind::Object) {
    cursor.enter_object();
    while (const auto key = cursor.next_key()) {
      const auto found = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo& f) { return f.name == *key; });
      if (found == fields.end()) {
        cursor.skip();
        continue;
      }
      const auto i = static_cast<std::size_t>(found - fields.begin());
      if (seen[i]) return error("duplicate field `" + std::string(*key) + "`");
      if (auto status = read_one(i); !status) return status;
    }
  } else if (cursor.kind() == Cursor::Kind::Array) {
    // The array form: values in declared order.
    if (const auto count = cursor.container_size(); count > fields.size()) {
      return error("invalid length " + std::to_string(count) + ", expected " + std::string(expected) +
                   " with at most " + std::to_string(fields.size()) + " elements");
    }
    cursor.enter_array();
    for (std::size_t i = 0; !cursor.leave_array_if_at_end(); ++i) {
      if (auto status = read_one(i); !status) return status;
    }
  } else {
    return error(cursor.type_error(expected));
  }

  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].presence == Presence::Required) {
      return error("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return {};
}

}  // namespace detail
}  // namespace tovani::json
